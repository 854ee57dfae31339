// Loading a program file: the loader components are asked in turn, the one that accepts the file writes
// the code and builds the module list; the session's hooks that reach the symbol table.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "debugger/base/cobjects.h"
#include "debugger/base/context.h"
#include "debugger/base/ctrlpt.h"
#include "debugger/base/dispatch.h"
#include "debugger/base/evaluator.h"
#include "debugger/base/files.h"
#include "debugger/base/symbols.h"
#include "debugger/base/symtypes.h"
#include "debugger/base/target.h"
#include "debugger/base/targetctl.h"
#include "platform/safefile.h"

namespace {

constexpr const char *kLoaders[] = {"objread", "recread"};

// The loaders' reasons for refusing the file being loaded; null outside a load. `own` is the reason of the
// loader whose format the file has, when one said so.
struct Refusals {
  std::vector<std::string> reasons;
  std::string own;
};
Refusals *gRefusals = nullptr;
const char *gLoadingFile = nullptr;

// Why a file cannot be read (an empty text when it can), and its size; a FIFO or a device is not opened.
std::string ReadError(const char *path, off_t &size) {
  std::string reason;
  int fd = PLAT_OpenForReading(path, &reason);
  if (fd < 0)
    return reason;
  struct stat st {};
  if (fstat(fd, &st) == 0)
    size = st.st_size;
  close(fd);
  return std::string();
}

// Why no loader took the file: a file that cannot be read is named with the system's reason, an empty one
// as empty; a file of a loader's own format that it cannot load with that loader's reason alone; any other
// carries the loaders' reasons (each once: a loader may be asked twice).
void ReportRefusedFile(const char *path, const Refusals &refusals) {
  off_t size = 0;
  std::string error = ReadError(path, size);
  if (!error.empty()) {
    // The loaders also look for the file in the program paths.
    std::string found;
    int h = FE_FopenPath(path, &found, FE_KIND_ABSOLUTE_IN);
    if (h >= 0) {
      FE_Close(h);
      if (ReadError(found.c_str(), size).empty())
        error.clear();
    }
  }
  if (!error.empty()) {
    CL_Error("Error: cannot read %s: %s\n", path, error.c_str());
    return;
  }
  if (size == 0) {
    CL_Error("Error: %s is empty\n", path);
    return;
  }
  if (!refusals.own.empty()) {
    CL_Error("Error: %s\n", refusals.own.c_str());
    return;
  }
  CL_Error("Error: no loader takes %s (ELF, S-records or Intel HEX)\n", path);
  std::vector<std::string> shown;
  for (const std::string &reason : refusals.reasons)
    if (std::find(shown.begin(), shown.end(), reason) == shown.end()) {
      shown.push_back(reason);
      CL_Error("%s", reason.c_str());
    }
}

// The message for a name the program knows but cannot give a value for, as the user wrote it ("p->k" for
// the normal form "p^k").
void Refuse(const char *name, const char *why) {
  std::string message = "Error: cannot read " + EE_NameAsWritten(name) + ": " + why;
  EE_SetRefusal(message.c_str());
}

// A module as the command language names it: a name that is no identifier between double quotes.
std::string ModuleAsWritten(const std::string &module) {
  bool plain = !module.empty();
  for (size_t i = 0; i < module.size() && plain; ++i) {
    const unsigned char c = static_cast<unsigned char>(module[i]);
    plain = std::isalpha(c) || c == '_' || (i > 0 && (std::isdigit(c) || (c == '.' && module[i - 1] != '.')));
  }
  if (plain && module.back() != '.')
    return module;
  std::string quoted = "\"";
  for (char c : module)
    quoted += c == '"' || c == '\\' ? std::string("\\") + c : std::string(1, c);
  return quoted + "\"";
}

// A name alone that several modules define is the program counter's module's, else the first module's:
// which one it took is said once after the LOAD, with the others and how to name theirs.
void SayWhichModule(SymbolTable *table, const char *name) {
  const std::vector<std::string> &others = table->LookupOthers();
  const std::string head(name, std::strcspn(name, ".^:[ "));
  if (others.empty() || !table->FirstMention(head + ":" + table->LookupTaken()))
    return;
  std::string list;
  for (size_t i = 0; i < others.size(); ++i)
    list += (i == 0 ? "" : i + 1 == others.size() ? " and " : ", ") + others[i];
  CL_Message("%s is %s's: %s define%s a %s too (&%s:%s names %s)\n", head.c_str(),
             table->LookupTaken().c_str(), list.c_str(), others.size() == 1 ? "s" : "", head.c_str(),
             ModuleAsWritten(others[0]).c_str(), head.c_str(), others.size() == 1 ? "that one" : "the first");
}

// Finds the item of a name at the program counter, refusing register and stack items while the target
// runs, and gives it call frame 0.
bool ProgramItem(const char *name, ItemInfo &item) {
  SymbolTable *table = GetTheSymbolTable();
  if (!table || !table->target || !name)
    return false;
  uint32_t pc = 0;
  table->target->GetPC(&pc);
  const bool found = table->GetItem(pc, name, &item) != 0;
  if (found)
    SayWhichModule(table, name);
  if (!found) {
    if (!table->LookupFault().empty()) {
      Refuse(name, table->LookupFault().c_str());
    } else if (table->target->IsRunning()) {
      // While the program runs its program counter names no procedure whose locals could be read: a
      // local of one is refused as such, not as a name that nothing knows.
      std::string head = name;
      head = head.substr(0, head.find_first_of(".^:["));
      if (const char *procedure = table->ProcedureWithLocal(head.c_str()))
        Refuse(name,
               (std::string("it is a local of ") + procedure +
                ", which lives in a register or on the stack: stop the target to read it, in " + procedure)
                   .c_str());
    }
    return false;
  }
  ItemKind own = item.kind, parentKind = IK_NONE;
  item.GetKinds(&own, &parentKind);
  if (table->target->IsRunning() &&
      (own == IK_PARAMETER || (own == IK_VARIABLE && parentKind == IK_PROCEDURE))) {
    Refuse(name, "it lives in a register or on the stack: stop the target to read it");
    return false;
  }
  item.SetCallFrame(table->LookupFrame());
  return true;
}

// An item that was found but has no value or address: the evaluator names it and says why.
void RefuseUnreadable(const char *name, ItemInfo &item) {
  std::string why = SYM_WhyNoValue(item);
  if (!why.empty())
    Refuse(name, why.c_str());
}

// The value of an item read in call level 0, as the evaluator takes it.
int ReadAsValue(ItemInfo &item, ExpVal &value) {
  ItemValue read{};
  if (!item.ReadValue(&read))
    return 0;
  value = SYM_AsExpVal(item, read);
  return 1;
}

// Whether a variable has a value of its own to read (a number, a pointer), as a structure, an array or a
// label without a type has not: such a variable that cannot be read is refused, never shown by its address.
bool HasScalarValue(ItemInfo &item) {
  DescType *t = item.kind >= IK_VARIABLE ? SYM_ResolveType(item.type) : nullptr;
  return t && (t->kind == TK_BASE || t->kind == TK_ENUM || t->kind == TK_POINTER) && SYM_TypeSize(t) > 0;
}

int SymbolEval(const char *name, ExpVal &value) {
  ItemInfo item;
  if (!ProgramItem(name, item))
    return 0;
  if (ReadAsValue(item, value))
    return 1;
  Address at{};
  if (HasScalarValue(item) || !item.GetAddress(&at)) {
    RefuseUnreadable(name, item);
    if (!EE_Refusal() && HasScalarValue(item)) {
      // A target that lost its link is why nothing can be read: said so, the link's reason with it.
      std::string lost = TC_NotConnectedText(GetTheTarget());
      Refuse(name, lost.empty() ? "its value cannot be read" : lost.c_str());
    }
    return 0;
  }
  value = {0, int32_t(at.address), double(at.address)};
  SYM_Describe(item, value);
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
  if (!ProgramItem(name, item))
    return 0;
  if (!item.GetAddress(&at)) {
    ItemValue ignored{};
    if (item.ReadValue(&ignored))
      Refuse(name, "it is held in registers and has no address");
    else
      RefuseUnreadable(name, item);
    return 0;
  }
  address = at.address;
  size = uint32_t(item.GetSize());
  return 1;
}

// &name of a variable in memory, as a pointer to it (one of a compiled module counts elements of its type). A
// name that is no such variable goes to SymbolAdrSize, which says why it has no address.
int SymbolPointer(const char *name, ExpVal &pointer) {
  ItemInfo item;
  Address at{};
  if (!ProgramItem(name, item) || item.kind < IK_VARIABLE || item.IsBitField() || !item.GetAddress(&at)) {
    EE_SetRefusal(nullptr);
    return 0;
  }
  pointer = {0, int32_t(at.address), double(at.address)};
  if (SYM_CountsElements(item))
    pointer.pointee = EE_CType{item.type, item.dimension};
  return 1;
}

int SymbolValSize(const char *name, ExpVal &value, uint32_t &size) {
  ItemInfo item, pointed;
  if (!ProgramItem(name, item))
    return -1;
  // *a of an array is its first element, as in C.
  DescType *t = SYM_ResolveType(item.type);
  bool array = t && t->kind == TK_ARRAY;
  if (!item.IsPointer() && !array) {
    Refuse(('*' + std::string(name)).c_str(),
           (EE_NameAsWritten(name) + " is neither a pointer nor an array").c_str());
    return -1;
  }
  if (!item.GetFirstChild(IK_VARIABLE, &pointed)) {
    RefuseUnreadable(name, item);
    return -1;
  }
  ItemValue read{};
  if (!pointed.ReadValue(&read)) {
    // A structure or an array has no single value: *p stands for it as a name does, by its address.
    Address at{};
    if (HasScalarValue(pointed) || !pointed.GetAddress(&at)) {
      RefuseUnreadable(name, pointed);
      return -1;
    }
    read = ItemValue{0, int32_t(at.address), 0};
  }
  size = uint32_t(pointed.GetSize());
  value = SYM_AsExpVal(pointed, read);
  return 0;
}

void ClearSymbols() {
  if (SymbolTable *table = GetTheSymbolTable())
    table->Clear();
}

int ProcedureAt(SymbolTable *symbols, uint32_t pc) { return symbols && symbols->GetProcedure(pc, nullptr); }

int SymbolsLoaded() {
  SymbolTable *table = GetTheSymbolTable();
  return table && table->modules ? 1 : 0;
}

int ProcedureOfAddress(uint32_t address, std::string &module, std::string &procedure, uint32_t &start,
                       uint32_t &size) {
  SymbolTable *table = GetTheSymbolTable();
  ItemInfo item;
  if (!table || !table->GetProcedure(address, &item) || !item.procedure)
    return 0;
  const DescProcedure *found = item.procedure;
  module = item.module && item.module->name ? item.module->name : "";
  procedure = found->name ? found->name : "";
  start = found->low;
  // A procedure whose end is unknown reaches the next one, as the address search takes it.
  if (found->high >= found->low)
    size = found->high - found->low;
  else
    size = found->next && found->next->low > found->low ? found->next->low - found->low : 0;
  return 1;
}

// What a halt names of a variable: its name, module, first address and size, read while the item (and the
// items it was reached through, which it points back to) still exist.
bool DescribeVariable(ItemInfo &item, std::string &name, std::string &module, uint32_t &start,
                      uint32_t &size) {
  Address at{};
  if (!item.GetAddress(&at))
    return false;
  char text[65] = "";
  item.GetName(text, 64);
  name = text;
  module = item.module && item.module->name ? item.module->name : "";
  start = at.address;
  int32_t bytes = item.GetSize();
  size = bytes > 0 ? uint32_t(bytes) : 0;
  return true;
}

// A global variable whose storage holds the address, walked without a call frame: what a halt names
// when the program counter lies outside every procedure (a jump into data), where there is no frame. A
// variable item refers to the module item it was found in, so it is described before the walk goes on.
bool GlobalAtWithoutFrame(SymbolTable *table, uint32_t address, std::string &name, std::string &module,
                          uint32_t &start, uint32_t &size) {
  ItemInfo moduleItem;
  for (int n = 0; table->GetModuleNo(n, &moduleItem); ++n) {
    ItemInfo variable;
    for (int more = moduleItem.GetFirstChild(IK_VARIABLE, &variable); more; more = variable.GetNextItem())
      if (variable.Holds(address))
        return DescribeVariable(variable, name, module, start, size);
  }
  return false;
}

int VariableOfAddress(uint32_t address, std::string &name, std::string &module, uint32_t &start,
                      uint32_t &size) {
  SymbolTable *table = GetTheSymbolTable();
  if (!table || !table->target)
    return 0;
  ItemInfo item;
  char text[65] = "";
  if (table->GetGlobalVariable(Address{address, 0}, &item, text)) {
    if (!DescribeVariable(item, name, module, start, size))
      return 0;
    name = text;
    return 1;
  }
  if (!table->GetCallFrame(0) && GlobalAtWithoutFrame(table, address, name, module, start, size))
    return 1;
  return 0;
}

int StatementMark(uint32_t start, int32_t count, uint32_t &address, int32_t &rows) {
  SymbolTable *table = GetTheSymbolTable();
  ItemInfo item;
  if (!table || !table->GetProcedure(start, &item) || !item.procedure || item.procedure->low != start)
    return 0;
  uint32_t mark = start;
  if (!item.GetMarkAddress(count, &mark, &rows))
    return 0;
  address = mark;
  return 1;
}

// Without symbols every address starts a statement; with them, the line rows say where statements start.
int IsStatementStart(uint32_t address) {
  SymbolTable *table = GetTheSymbolTable();
  if (!table || !table->modules)
    return 1;
  uint32_t start = 0;
  return table->GetPrevInstr(address, &start) && start == address ? 1 : 0;
}

} // namespace

void SYM_InstallHooks() {
  SessionHooks &session = WN_SessionHooks();
  session.clearSymbols = ClearSymbols;
  session.procedureAt = ProcedureAt;
  // A condition reads its names as E does at the stop: the variable seen at the program counter (a local of
  // its procedure and block in call frame 0, with its procedure's frame base; else a global of its module,
  // else of another module), by the same lookup.
  session.resolveName = SymbolEval;
  CTRLPT_SymbolHooks &points = CTRLPT_Symbols();
  points.loaded = SymbolsLoaded;
  points.procedureAt = ProcedureOfAddress;
  points.variableAt = VariableOfAddress;
  points.statementMark = StatementMark;
  TC_TheHooks().isStatementStart = IsStatementStart;
  EE_ResolverHooks &evaluator = EE_Hooks();
  evaluator.symbolEval = SymbolEval;
  evaluator.symbolAssign = SymbolAssign;
  evaluator.symbolAdrSize = SymbolAdrSize;
  evaluator.symbolValSize = SymbolValSize;
  evaluator.symbolPointer = SymbolPointer;
  SYM_InstallObjectHooks();
}

void LDR_Refuse(const char *text) {
  if (!text)
    return;
  if (gRefusals) {
    gRefusals->reasons.push_back(text);
    return;
  }
  std::fputs(text, stdout);
  std::fflush(stdout);
}

const char *LDR_LoadingFile() { return gLoadingFile; }

void LDR_RefuseProcessor(const char *cpu, const std::string &why) {
  std::string file = gLoadingFile && *gLoadingFile ? gLoadingFile : "the program";
  CL_Error("Error: %s is for the %s processor, but %s\n", file.c_str(), cpu, why.c_str());
}

void LDR_RefuseOwnFile(const std::string &text) {
  if (gRefusals) {
    if (gRefusals->own.empty())
      gRefusals->own = text;
    return;
  }
  std::printf("Error: %s\n", text.c_str());
  std::fflush(stdout);
}

ObjFileLoader *SymbolTable::OpenLoader(const char *path) {
  lastLoadKeptProgram = false;
  Context *context = GetTheContext();
  ObjFileLoader *previous = loader;
  if (previous) {
    previous->Close();
    if (previous->Open(path))
      return previous;
  }
  // Loaders that cannot be loaded are skipped without a box: their own messages are about files.
  for (const char *name : kLoaders) {
    Component *component = LoadComponentQuietly(nullptr, name);
    if (!component)
      continue;
    if (component->Type() == COMP_LOADER && static_cast<ObjFileLoader *>(component)->Open(path)) {
      if (previous) {
        if (context)
          context->Remove(previous);
        FreeComponent(previous);
      }
      loader = static_cast<ObjFileLoader *>(component);
      if (context)
        context->Include(loader);
      return loader;
    }
    FreeComponent(component);
  }
  // The symbols of the program loaded before stay; their details come from its file, open once more.
  if (!previous)
    return nullptr;
  if (previous->Open(loadedPath.c_str())) {
    previous->Suspend();
    lastLoadKeptProgram = true;
    return nullptr;
  }
  UpdateComponents(EV_SYMBOLS_RELEASE, nullptr);
  Reset(nullptr);
  loader = nullptr;
  if (context)
    context->Remove(previous);
  FreeComponent(previous);
  return nullptr;
}

int SymbolTable::Load(Target *newTarget, const char *path, int flags) {
  lastLoadKeptProgram = false;
  if (!newTarget) {
    UpdateComponents(EV_SYMBOLS_RELEASE, nullptr);
    return 0;
  }
  // A file that no loader takes changes nothing: the program in the target keeps its symbols, and the
  // windows go on showing it. A loader that refuses the file says why only when no other loader takes it.
  Refusals refusals;
  ObjFileLoader *taken;
  {
    struct Collect {
      Refusals *outer;
      explicit Collect(Refusals *own) : outer(gRefusals) { gRefusals = own; }
      ~Collect() { gRefusals = outer; }
    } collect(&refusals);
    taken = OpenLoader(path);
  }
  if (!taken) {
    ReportRefusedFile(path ? path : "", refusals);
    return 0;
  }
  const std::string previousPath = loadedPath;
  const bool previousWhole = loadedWhole;
  target = newTarget;
  int result = 1;
  uint32_t entry = 0;
  if (flags & 1) {
    struct Loading {
      const char *outer;
      explicit Loading(const char *file) : outer(gLoadingFile) { gLoadingFile = file; }
      ~Loading() { gLoadingFile = outer; }
    } loading(path);
    // The code goes first, while the program before keeps its symbols: a file that its loader refuses
    // before writing anything leaves that program, its symbols and the windows that show them as they were.
    loader->refusedUntouched = false;
    result = loader->LoadCode(target, &entry, 0);
    if (!result && loader->refusedUntouched && previousWhole)
      return KeepPrevious(previousPath);
    // A link lost while the program went out leaves it incomplete, whichever call met the loss (the last
    // write, the entry's pc): the load failed, and says why.
    if (std::string lost = result ? TC_NotConnectedText(target) : std::string(); !lost.empty()) {
      CL_Error("Error: %s\n", lost.c_str());
      result = 0;
    }
  }
  UpdateComponents(EV_SYMBOLS_RELEASE, nullptr);
  Reset(nullptr);
  loadedPath = path;
  builtSymbols = loadedWhole = false;
  if (result && (flags & 1))
    entryAddress = entry;
  if (!result) {
    if (flags & 2)
      Clear();
    loader->Suspend();
    return 0;
  }
  if (flags & 2) {
    loader->Build(this);
    builtSymbols = true;
  }
  loadedWhole = true;
  UpdateComponents(EV_SYMBOLS_LOADED, nullptr);
  loader->Suspend();
  return result;
}

int SymbolTable::KeepPrevious(const std::string &previousPath) {
  // Nothing of the refused file reached the target and the symbols of the program before were left as they
  // were: its loader opens its file again, for the details of the modules still to be read.
  Refusals quiet;
  Refusals *outer = gRefusals;
  gRefusals = &quiet;
  ObjFileLoader *back = OpenLoader(previousPath.c_str());
  gRefusals = outer;
  if (!back)
    return 0;
  back->Suspend();
  lastLoadKeptProgram = true;
  return 0;
}
