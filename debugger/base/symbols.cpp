// The symbol table: module and procedure of an address, lookups by name, qualified paths, the item
// cursor's navigation and descriptions, and the line queries.
#include "debugger/base/symbols.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "debugger/base/context.h"
#include "debugger/base/cpu.h"
#include "debugger/base/evaluator.h"
#include "debugger/base/heaps.h"
#include "debugger/base/symtypes.h"
#include "debugger/base/target.h"

namespace {

// A null on either side matches nothing, not even another null. The loop stops at the end of the
// shorter text, so the last comparison holds only when both ended together: "main.c" equals
// "MAIN.C", but "main" does not equal "main.c".
bool SameCaseBlind(const char *a, const char *b) {
  if (!a || !b)
    return false;
  for (; *a && *b; ++a, ++b)
    if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b)))
      return false;
  return *a == *b;
}

bool Same(const char *a, const char *b) { return a && b && std::strcmp(a, b) == 0; }

// Copies a text into a buffer of `length` characters, always terminated.
void CopyText(char *buffer, int32_t length, const char *text) {
  if (!buffer || length <= 0)
    return;
  std::snprintf(buffer, size_t(length), "%s", text ? text : "");
}

// The item points at the module record and borrows its name without copying either, so it must not
// outlive the records.
ItemInfo ModuleItem(SymbolTable *table, DescModule *module) {
  ItemInfo item;
  item.kind = IK_MODULE;
  item.module = module;
  item.name = module->name ? module->name : "";
  item.table = table;
  return item;
}

// The type of a procedure item is the type of its result. The parent stays unset here; callers
// that need the path above the procedure set it themselves.
ItemInfo ProcedureItem(SymbolTable *table, DescModule *module, DescProcedure *procedure) {
  ItemInfo item;
  item.kind = IK_PROCEDURE;
  item.module = module;
  item.procedure = procedure;
  item.type = procedure->resultType;
  item.name = procedure->name ? procedure->name : "";
  item.table = table;
  return item;
}

// A variable record as a child of `parent` (or without parent).
void SetVariable(ItemInfo &item, ItemKind kind, DescVariable *variable) {
  item.kind = kind;
  item.variable = variable;
  item.type = variable->type;
  item.name = variable->name ? variable->name : "";
  // GetNextItem, GetName and GetSize take an item with a dimension for an array element, so a
  // plain variable must not carry one over.
  item.dimension = nullptr;
}

// Whether a dimension is one of an array type's own (an element of an array of arrays has its parent's).
bool DimensionOf(DescType *array, const DescDimension *dimension) {
  for (DescDimension *own = dimension ? SYM_Dimensions(array) : nullptr; own; own = own->next)
    if (own == dimension)
      return true;
  return false;
}

// The child holds a bare pointer to its parent, so the parent has to stay in place for as long as
// the child is used. Lookups store their parents with Keep for that reason. Kinds from IK_VARIABLE
// on are the variable-like ones, and those pass their procedure on to their members and elements.
ItemInfo ChildOf(ItemInfo *parent) {
  ItemInfo child;
  child.parent = parent;
  child.table = parent->table;
  child.frame = parent->frame;
  child.module = parent->module;
  child.procedure = parent->kind == IK_PROCEDURE || parent->kind >= IK_VARIABLE ? parent->procedure : nullptr;
  return child;
}

// Every row of a module's line tables, in table order.
template <typename Fn> void ForEachRow(DescModule *module, Fn fn) {
  for (DescLineTable *t = module->lines; t; t = t->next)
    for (int32_t i = 0; i < t->count; ++i)
      fn(t, i);
}

int32_t RowColumn(DescLineTable *t, int32_t i) { return t->columns ? t->columns[i] : 0; }

// Compares the name under which the line tables know the file, not the file's own name that
// GetModuleSrc compares.
bool HasFile(DescModule *module, const char *lineName) {
  for (FileLocDesc *f = module->files; f; f = f->next)
    if (SameCaseBlind(f->lineName, lineName))
      return true;
  return false;
}

// (line, column) order with a missing column counting as 0.
bool Before(int32_t l1, int32_t c1, int32_t l2, int32_t c2) { return l1 < l2 || (l1 == l2 && c1 < c2); }

// A row's 0-based line and column (-1 when the table has no columns); answers 1.
int RowPosition(DescLineTable *t, int32_t i, int32_t *line, int32_t *column) {
  *line = t->lines[i] - 1;
  *column = t->columns ? t->columns[i] - 1 : -1;
  return 1;
}

// Lexical blocks: a local of a block is what its name means while the program counter lies in the block,
// and hides those of its name in the blocks around it and in the procedure.
bool InBlock(const DescBlock *block, uint32_t pc) {
  // The block and each block around it must hold the counter, where low belongs to the block and
  // high does not. A variable without a block is held everywhere. The guard ends the walk if the
  // outer links form a loop.
  for (int guard = 0; block && guard < 256; block = block->outer, ++guard)
    if (pc < block->low || pc >= block->high)
      return false;
  return true;
}

// A variable outside any block counts as depth 0, so a block's local of greater depth hides it,
// and a parameter likewise.
int32_t Depth(const DescVariable *v) { return v->block ? v->block->depth : 0; }

// Whether a parameter or local of the procedure is seen at the program counter: its block holds it and no
// deeper local of its name seen there hides it. Without a program counter only the procedure's own are.
bool Visible(const DescProcedure *p, const DescVariable *v, bool hasPc, uint32_t pc) {
  if (v->block && (!hasPc || !InBlock(v->block, pc)))
    return false;
  for (const DescVariable *w = p->locals; w && hasPc; w = w->next)
    if (w != v && w->block && Depth(w) > Depth(v) && Same(w->name, v->name) && InBlock(w->block, pc))
      return false;
  return true;
}

// Where the item's call frame runs, by which its procedure's locals are seen.
bool FramePc(const ItemInfo &item, uint32_t &pc) {
  // False without a frame or when the frame cannot tell its address; pc must not be used then, and
  // Visible falls back to the variables outside any block.
  Target *target = item.table ? item.table->target : nullptr;
  return item.frame && item.frame->GetCodeAddress(target, &pc);
}

} // namespace

const DescBlock *SYM_BlockAt(const DescProcedure *procedure, uint32_t pc) {
  // Blocks are reached only through the locals declared in them, so a block without locals is
  // never the answer. Null means that no such block holds the address. Of two blocks of equal
  // depth the first found stays.
  const DescBlock *innermost = nullptr;
  for (const DescVariable *v = procedure ? procedure->locals : nullptr; v; v = v->next)
    if (v->block && InBlock(v->block, pc) && (!innermost || v->block->depth > innermost->depth))
      innermost = v->block;
  return innermost;
}

// ---- Types ----

DescType *SYM_ResolveType(DescType *type) {
  // Follows alias, const and volatile records down to the type they stand for. Null comes back for
  // a missing type as well as for a chain that does not end, so every caller has to test the
  // result.
  for (int guard = 0; type && guard < 64; ++guard) {
    if (type->kind != TK_ALIAS && type->kind != TK_CONST && type->kind != TK_VOLATILE)
      return type;
    type = type->Referenced();
  }
  // The loop can also run out just as it reaches a plain type, which is still a good answer. Only
  // an alias, const or volatile record left over after 64 steps is refused.
  return type && (type->kind == TK_ALIAS || type->kind == TK_CONST || type->kind == TK_VOLATILE) ? nullptr
                                                                                                 : type;
}

namespace {
// Nesting of arrays whose sizes are computed, and of function types in type texts: a loop in damaged
// type records ends here.
constexpr int kMaxTypeDepth = 16;
// One counter for the whole file: nested array sizes and nested function types in type texts both
// add to it.
int typeDepth = 0;
// Steps left to one type text, its parameter types included.
int typeTextSteps = 0;
// Counts one level for as long as it lives, so that every early return gives its level back. The
// 17th nested level is the first one too deep.
struct TypeDepth {
  TypeDepth() { ++typeDepth; }
  ~TypeDepth() { --typeDepth; }
  bool TooDeep() const { return typeDepth > kMaxTypeDepth; }
};
} // namespace

// A size of 0 or less on an array means that the total is not recorded, so it is worked out from
// the element and all dimensions. This calls SYM_ArraySize, then SYM_ElementSize, which may come
// back here for an array of arrays; the depth count in SYM_ElementSize ends that recursion.
int32_t SYM_TypeSize(DescType *type) {
  type = SYM_ResolveType(type);
  if (!type)
    return 0;
  if (type->kind == TK_ARRAY && type->size <= 0)
    return SYM_ArraySize(type, SYM_Dimensions(type));
  return type->size;
}

int32_t SYM_ElementSize(DescType *array) {
  TypeDepth depth;
  if (depth.TooDeep())
    return 0;
  // A negative size on an array record holds the size of one element instead of the total: -2
  // stands for elements of 2 bytes.
  if (array->size < 0)
    return -array->size;
  DescType *element = SYM_Element(array);
  // Unlike SYM_ResolveType this stops at an alias, const or volatile record that has a size of its
  // own, and looks further down only while the size is 0.
  for (int guard = 0; element && guard < 64; ++guard) {
    if (element->size != 0 ||
        (element->kind != TK_ALIAS && element->kind != TK_CONST && element->kind != TK_VOLATILE))
      break;
    element = element->Referenced();
  }
  if (element && element->kind == TK_ARRAY && element->size <= 0)
    return SYM_TypeSize(element);
  return element ? element->size : 0;
}

int32_t SYM_ArraySize(DescType *array, DescDimension *from) {
  // The product is kept in 64 bits and the loop stops once it passes INT32_MAX, so an array too
  // large for the result gives 0 instead of a wrapped number. With 4-byte elements and bounds 0..1
  // and 0..2 the whole array is 4 * 2 * 3 = 24 bytes; starting from the second dimension gives 12,
  // the size of one row.
  int64_t size = SYM_ElementSize(array);
  for (DescDimension *d = from; d && size <= INT32_MAX; d = d->next)
    size *= d->upper - d->lower + 1;
  return size < 0 || size > INT32_MAX ? 0 : int32_t(size);
}

// Looks through aliases and const, so a typedef of a char counts as well.
bool SYM_IsChar(DescType *type) {
  type = SYM_ResolveType(type);
  return type && type->kind == TK_BASE && (type->word == TE_UNSIGNED_CHAR || type->word == TE_SIGNED_CHAR);
}

// ---- The table ----

// The session's symbol table answers what the evaluator, the control points and target control ask of
// the program's symbols from the moment it exists.
SymbolTable::SymbolTable() { SYM_InstallHooks(); }

// The member is cleared before the loader is taken down, so a LoadModule call made meanwhile finds
// no loader and returns. The records are released last, after the loader has closed.
SymbolTable::~SymbolTable() {
  if (loader) {
    ObjFileLoader *current = loader;
    loader = nullptr;
    if (Context *context = GetTheContext())
      context->Remove(current);
    current->Close();
    FreeComponent(current);
  }
  Reset(nullptr);
}

// The walk reads the next link after releasing a module's arena, so a module record must not live
// in its own arena. The table's arena goes only after the walk. The heap passed in becomes the new
// arena and is released by the next Reset.
void SymbolTable::Reset(mem_desc *heap) {
  for (DescModule *m = modules; m; m = m->next)
    if (m->arena)
      HEAP_Release(m->arena);
  if (arena)
    HEAP_Release(arena);
  modules = nullptr;
  arena = heap;
  // Kept items and made types can point into the records just released, so they go as well, and
  // the address index is rebuilt at the next FindModule.
  kept_.clear();
  madeTypes_.clear();
  madeNames_.clear();
  mentioned_.clear();
  indexValid_ = false;
  records_.Clear();
}

// Drops the records and the target but leaves the loader attached.
int SymbolTable::Clear() {
  Reset(nullptr);
  target = nullptr;
  entryAddress = 0;
  loadedWhole = builtSymbols = false;
  return 1;
}

void SymbolTable::LoadModule(DescModule *module, uint32_t asked) {
  if (!module)
    return;
  // The request is noted even when nothing can be read now. Flags add up over calls, so a later
  // read knows all that was asked so far.
  module->flags |= asked;
  if (module->flags & MOD_READ)
    return;
  // What a partly read module still lacks is fetched only once its lines have been asked for; a
  // request for items alone is already satisfied.
  if ((module->flags & MOD_PARTLY_READ) && !(module->flags & MOD_ASKED_LINES))
    return;
  if (!loader)
    return;
  uint32_t low = module->low, high = module->high;
  int32_t known = module->rangeKnown;
  ItemInfo item = ModuleItem(this, module);
  loader->Extend(this, &item);
  // The name and address lookups of this module were built from the records before the read and
  // would miss the new ones. The index over all modules is dropped only if the read changed this
  // module's range, since rebuilding it walks the whole list.
  records_.Forget(module);
  if (module->low != low || module->high != high || module->rangeKnown != known)
    indexValid_ = false;
}

// Each module's order is its position in the module list. Modules without a known range cannot be
// indexed, so they are set aside, in the same order, for FindModule to search one by one.
void SymbolTable::BuildIndex() {
  byOrder_.clear();
  unranged_.clear();
  std::vector<AddressInterval> ranges;
  for (DescModule *m = modules; m; m = m->next) {
    int order = int(byOrder_.size());
    byOrder_.push_back(m);
    if (!m->rangeKnown)
      unranged_.push_back(order);
    else
      ranges.push_back({m->low, m->high, order});
  }
  index_ = FirstCovering(ranges);
  indexValid_ = true;
}

DescProcedure *SymbolTable::FindProcedure(DescModule *module, uint32_t address) {
  return records_.ProcedureAt(module, address);
}

DescModule *SymbolTable::FindModule(uint32_t address) {
  if (!indexValid_)
    BuildIndex();
  int ranged = CoveringOrder(index_, address);
  // Without a ranged match every module of unknown range has to be tried, which a limit above all
  // orders brings about.
  if (ranged < 0)
    ranged = INT_MAX;
  // A module without a known range ahead of the ranged match holds the address when a procedure does.
  std::vector<int> unranged = unranged_;
  // If the ranged match has order 5 and the modules 2 and 7 have no range, only module 2 is loaded
  // and searched, because 7 comes after the match. The loop runs over a copy, so a rebuild of the
  // index during a load cannot upset it.
  for (int order : unranged) {
    if (order >= ranged)
      break;
    DescModule *m = byOrder_[size_t(order)];
    LoadModule(m, MOD_ASKED_ITEMS);
    if (FindProcedure(m, address))
      return m;
  }
  return ranged == INT_MAX ? nullptr : byOrder_[size_t(ranged)];
}

// The first module in list order wins when several have the same name; case is ignored. The item
// is left untouched when none matches.
int SymbolTable::GetModule(const char *name, ItemInfo *item) {
  for (DescModule *m = modules; m; m = m->next)
    if (SameCaseBlind(m->name, name)) {
      *item = ModuleItem(this, m);
      return 1;
    }
  return 0;
}

int SymbolTable::GetModuleSrc(const char *file, ItemInfo *item) {
  for (DescModule *m = modules; m; m = m->next)
    for (FileLocDesc *f = m->files; f; f = f->next)
      if (SameCaseBlind(f->name, file)) {
        *item = ModuleItem(this, m);
        return 1;
      }
  return 0;
}

// Counts from 0. A negative number gets through the loop with the first module in hand and is
// refused by the test after it.
int SymbolTable::GetModuleNo(int n, ItemInfo *item) {
  DescModule *m = modules;
  for (int i = 0; m && i < n; ++i)
    m = m->next;
  if (!m || n < 0)
    return 0;
  *item = ModuleItem(this, m);
  return 1;
}

int SymbolTable::GetModule(uint32_t address, ItemInfo *item) {
  DescModule *m = FindModule(address);
  if (!m)
    return 0;
  *item = ModuleItem(this, m);
  return 1;
}

int SymbolTable::GetProcedure(uint32_t address, ItemInfo *item) {
  DescModule *m = FindModule(address);
  if (!m)
    return 0;
  // FindModule can answer from the address range alone, without reading the module, so its
  // procedures are asked for here before the search.
  LoadModule(m, MOD_ASKED_ITEMS);
  DescProcedure *p = FindProcedure(m, address);
  if (!p)
    return 0;
  // A null item turns the call into a mere test whether a procedure lies at the address.
  if (item)
    *item = ProcedureItem(this, m, p);
  return 1;
}

int SymbolTable::GetProcedure(const char *name, ItemInfo *item) {
  if (!name)
    return 0;
  // Modules are read one after another until one has the name, so a name that does not exist makes
  // the loader go through all modules.
  for (DescModule *m = modules; m; m = m->next) {
    LoadModule(m, MOD_ASKED_ITEMS);
    if (DescProcedure *p = records_.Procedure(m, name)) {
      *item = ProcedureItem(this, m, p);
      return 1;
    }
  }
  return 0;
}

// Takes a whole path, not just a name. BeginLookup discards the items kept for the previous
// lookup, so the parents of an item returned earlier are gone after this call.
int SymbolTable::GetGlobalVariable(const char *name, ItemInfo *item) {
  BeginLookup();
  for (DescModule *m = modules; m; m = m->next)
    if (ResolveVariablePath(Keep(ModuleItem(this, m)), name, item))
      return 1;
  return 0;
}

// The found item's parent is the caller's module item, which must therefore outlive it.
int SymbolTable::GetGlobalVariable(ItemInfo *module, const char *name, ItemInfo *item) {
  if (!module || module->kind != IK_MODULE || !module->module)
    return 0;
  return NamedChild(module, IK_VARIABLE, name, item);
}

int SymbolTable::GetGlobalVariable(Address address, ItemInfo *item, char *name) {
  if (!target)
    return 0;
  CallFrame *frame = GetCallFrame(0);
  if (!frame)
    return 0;
  for (DescModule *m = modules; m; m = m->next) {
    LoadModule(m, MOD_ASKED_ITEMS);
    for (DescVariable *v = m->variables; v; v = v->next) {
      ItemInfo candidate = ModuleItem(this, m);
      SetVariable(candidate, IK_VARIABLE, v);
      // The candidate gets the innermost frame before its address is asked; without any frame the
      // search gives up at the start.
      candidate.frame = frame;
      Address at{};
      if (!candidate.GetAddress(&at))
        continue;
      uint32_t size = uint32_t(candidate.GetSize());
      // The first test keeps the subtraction from wrapping. A variable at 0x20 with 2 bytes holds
      // 0x20 and 0x21 but not 0x22, and one of size 0 holds nothing.
      if (address.address >= at.address && address.address - at.address < size) {
        *item = candidate;
        // The caller's name buffer must have room for 65 characters, the terminator included.
        if (name)
          CopyText(name, 65, v->name);
        return 1;
      }
    }
  }
  return 0;
}

int SymbolTable::GetLocalVariable(uint32_t address, const char *name, ItemInfo *item) {
  ItemInfo procedure;
  if (!GetProcedure(address, &procedure) || !FindLocal(&procedure, name, true, address, item))
    return 0;
  // The parent is the procedure item on this function's stack, which ends with the call, so the
  // link must not leave with the result.
  item->parent = nullptr;
  return 1;
}

// Here the item's own frame decides which block's locals are seen, not an address from the caller.
// Without a frame only parameters and locals outside any block can be found.
int SymbolTable::GetLocalVariable(ItemInfo *procedure, const char *name, ItemInfo *item) {
  uint32_t pc = 0;
  bool hasPc = procedure && FramePc(*procedure, pc);
  return FindLocal(procedure, name, hasPc, pc, item);
}

// Looks at parameters and at locals of all blocks, whether or not they can be seen anywhere at
// present. The first procedure in module order is named.
const char *SymbolTable::ProcedureWithLocal(const char *name) {
  for (DescModule *m = modules; m && name; m = m->next) {
    LoadModule(m, MOD_ASKED_ITEMS);
    for (DescProcedure *p = m->procedures; p; p = p->next)
      for (DescVariable *list : {p->parameters, p->locals})
        for (DescVariable *v = list; v; v = v->next)
          if (Same(v->name, name))
            return p->name;
  }
  return nullptr;
}

int SymbolTable::FindLocal(ItemInfo *procedure, const char *name, bool hasPc, uint32_t pc, ItemInfo *item) {
  if (!procedure || procedure->kind != IK_PROCEDURE || !procedure->procedure)
    return 0;
  struct List {
    DescVariable *head;
    ItemKind kind;
    int index;
  };
  const DescProcedure *p = procedure->procedure;
  // The index tells the two lists apart: GetNextItem goes on from the parameters to the locals
  // only while it is 0. Parameters are searched first, but Visible rejects one that a block's
  // local of the same name hides.
  const List lists[] = {{p->parameters, IK_PARAMETER, 0}, {p->locals, IK_VARIABLE, 1}};
  // The one of that name seen at the program counter: the innermost block's that holds it, else the
  // procedure's own.
  for (const List &list : lists)
    for (DescVariable *v = list.head; v; v = v->next)
      if (Same(v->name, name) && Visible(p, v, hasPc, pc)) {
        *item = ChildOf(procedure);
        SetVariable(*item, list.kind, v);
        item->index = list.index;
        return 1;
      }
  return 0;
}

// The callback gets the same item each time, moved on between the calls, so it has to copy a child
// it wants to keep and must leave the item as it is. Its answer is ignored. The result is 1 for
// any module item, even if there was nothing to pass.
int SymbolTable::EnumGlobalObjects(ItemInfo *module, ItemKind kind, int (*fn)(ItemInfo *)) {
  if (!module || module->kind != IK_MODULE)
    return 0;
  ItemInfo child;
  for (int more = module->GetFirstChild(kind, &child); more && fn; more = child.GetNextItem())
    fn(&child);
  return 1;
}

// Answers 1 when a read was started and 0 when nothing is left to read. It adds no request of its
// own, so a partly read module is continued only if its lines were asked for earlier.
int SymbolTable::LoadItem(ItemInfo *module) {
  if (!module || module->kind != IK_MODULE || !module->module || !loader)
    return 0;
  DescModule *m = module->module;
  if ((m->flags & MOD_READ) || ((m->flags & MOD_PARTLY_READ) && !(m->flags & MOD_ASKED_LINES)))
    return 0;
  LoadModule(m, 0);
  return 1;
}

// The pointer is good until the next BeginLookup or Reset. Kept items refer to each other as
// parents, so the container must not move its elements when it grows.
ItemInfo *SymbolTable::Keep(const ItemInfo &item) {
  kept_.push_back(item);
  return &kept_.back();
}

// An equal shape made before is returned again, so the same description always gives the same
// pointer until Reset. The name is copied, and the type points at that copy, so the stored names
// must not move either.
DescType *SymbolTable::MadeType(const DescType &shape) {
  const char *name = shape.name ? shape.name : "";
  for (DescType &t : madeTypes_)
    if (t.kind == shape.kind && t.size == shape.size && t.word == shape.word &&
        t.referenced == shape.referenced && std::strcmp(t.name, name) == 0)
      return &t;
  madeNames_.emplace_back(name);
  DescType made = shape;
  made.next = nullptr;
  made.name = madeNames_.back().c_str();
  made.key = -1;
  madeTypes_.push_back(made);
  return &madeTypes_.back();
}

// Starts a lookup with no parents, no fault text and no other definers from the one before. The
// frame is forgotten too, as the program may have run since.
void SymbolTable::BeginLookup() {
  kept_.clear();
  lookupFault_.clear();
  lookupTaken_.clear();
  lookupOthers_.clear();
  lookupFrameWalked_ = false;
  lookupFrame_ = nullptr;
}

CallFrame *SymbolTable::LookupFrame() {
  // Null is a possible answer of the walk, so a flag of its own records that it was done. Each
  // component of a path asks for the frame, and the stack is walked only once for all of them.
  if (!lookupFrameWalked_) {
    lookupFrame_ = GetCallFrame(0);
    lookupFrameWalked_ = true;
  }
  return lookupFrame_;
}

// The n-th child of an item: an array's element at once, by its index (an array may have more elements
// than a walk would pass in good time), any other by walking.
bool SYM_ElementChild(ItemInfo *item, int32_t n, ItemInfo *child) {
  // n counts from the lower bound: with bounds 1..5, n = 0 selects index 1, n = 4 index 5, and n =
  // 5 is refused. A negative n must be ruled out before an array is asked, as ResolveVariablePath
  // does.
  DescType *t = SYM_ResolveType(item->type);
  if (!t || t->kind != TK_ARRAY || item->kind < IK_VARIABLE)
    return item->GetThisChild(IK_VARIABLE, n, child) != 0;
  if (!item->GetFirstChild(IK_VARIABLE, child) || !child->dimension ||
      n > child->dimension->upper - child->dimension->lower || child->dimension->lower + n > INT32_MAX)
    return false;
  child->index = int32_t(child->dimension->lower + n);
  return true;
}

namespace {

// Why `component` names no child of the variable `item`, reached by `written`.
std::string PathFault(ItemInfo &item, const std::string &written, const std::string &component, bool digits) {
  // The reasons are tried in the order in which they rule out a child: first the wrong kind of
  // type, then an index outside the bounds or an unknown member. Index 12 on bounds 0..9 gives
  // "the index 12 is out of the range 0..9".
  DescType *t = SYM_ResolveType(item.type);
  if (digits) {
    if (!t || t->kind != TK_ARRAY)
      return written + " is not an array";
    // An element of an array of several dimensions indexes the next one; an element whose type is an
    // array of its own (an array of arrays) that array's first.
    DescDimension *d = DimensionOf(t, item.dimension) ? item.dimension->next : SYM_Dimensions(t);
    if (!d)
      return written + " is not an array";
    return "the index " + component + " is out of the range " + std::to_string(d->lower) + ".." +
           std::to_string(d->upper);
  }
  if (!t || (t->kind != TK_STRUCT && t->kind != TK_UNION && t->kind != TK_CLASS))
    return written + " is not a structure";
  return written + " has no member " + component;
}

} // namespace

// Walks the path one component at a time and keeps each item found, since the next one refers to
// it as its parent. "a.3.x" takes variable a, its element 3 and that element's member x; "p^k"
// takes p, follows the pointer and finds k in the object it points to. With scopePc a procedure's
// variables are those seen at that address, otherwise those seen at the frame's program counter.
int SymbolTable::ResolveVariablePath(ItemInfo *start, const char *path, ItemInfo *item,
                                     const uint32_t *scopePc) {
  if (!path || !*path)
    return 0;
  ItemInfo *current = start;
  const char *p = path;
  while (*p) {
    size_t n = std::strcspn(p, ".^");
    std::string component(p, n);
    p += n;
    if (component.empty())
      return 0;
    current->SetCallFrame(LookupFrame());
    ItemInfo child;
    // An index, which C lets be negative ("-1"): digits with a sign.
    size_t sign = component.size() > 1 && component[0] == '-' ? 1 : 0;
    bool digits = std::all_of(component.begin() + long(sign), component.end(),
                              [](char c) { return c >= '0' && c <= '9'; });
    long long number = digits ? std::strtoll(component.c_str(), nullptr, 10) : 0;
    // The longest text of an int32_t, "-2147483648", has 11 characters, so longer ones are refused
    // whatever their value.
    bool inRange = number >= INT32_MIN && number <= INT32_MAX && component.size() < 12;
    int found;
    if (digits && current->kind != IK_MODULE && current->kind != IK_PROCEDURE && current->IsPointer()) {
      // An index on a pointer (p[i]) selects the object i elements past the one it points to.
      found = inRange && current->Zoom(&child);
      child.step = int32_t(number);
    } else if (digits) {
      // Only a pointer takes a negative index. For an array the number counts elements from the
      // lower bound on.
      found = number >= 0 && inRange && SYM_ElementChild(current, int32_t(number), &child);
    } else if (current->kind == IK_PROCEDURE && scopePc) {
      found = FindLocal(current, component.c_str(), true, *scopePc, &child);
    } else {
      found = current->GetThisChild(IK_VARIABLE, component.c_str(), &child);
    }
    if (!found) {
      // The part of the path before this component; after "^" the component is a member of what the
      // pointer points to.
      size_t at = size_t(p - path) - n;
      if (current->kind >= IK_VARIABLE && at > 0) {
        // The length at - 1 leaves out the separator. When k is not found in "p^k", at is 2: the
        // part before is "p", and the "^" at position 1 puts a star in front of it. A failure on
        // the first component leaves no fault text, as there is nothing before it to blame.
        std::string written = EE_NameAsWritten(std::string(path, at - 1));
        lookupFault_ = PathFault(*current, path[at - 1] == '^' ? "*" + written : written, component, digits);
      }
      return 0;
    }
    current = Keep(child);
    // Several "^" in a row follow a pointer to a pointer, one level at a time, and each level is
    // kept as the parent of the next.
    while (*p == '^') {
      ItemInfo pointed;
      current->SetCallFrame(LookupFrame());
      if (!current->Zoom(&pointed))
        return 0;
      current = Keep(pointed);
      ++p;
    }
    // After "^" the member of the pointed-to object follows at once (p^k is p->k).
    if (*p == '.')
      ++p;
    else if (*p && p[-1] != '^')
      return 0;
  }
  *item = *current;
  return 1;
}

// Tries the variables of the procedure at the address, then those of its module, then those of all
// modules, and only then procedures, the home module's first. A variable anywhere in the program
// is therefore preferred to a procedure of the same name.
int SymbolTable::ResolveRest(uint32_t address, const char *rest, ItemInfo *item) {
  ItemInfo found;
  if (GetProcedure(address, &found)) {
    ItemInfo *module = Keep(ModuleItem(this, found.module));
    found.parent = module;
    if (ResolveVariablePath(Keep(found), rest, item, &address))
      return 1;
  }
  // A name of the module at the address, else the first module's that defines it: one that other modules
  // define too is noted, for the user to hear which one it is.
  DescModule *home = FindModule(address);
  if (home && ResolveVariablePath(Keep(ModuleItem(this, home)), rest, item)) {
    // Reached only for names outside a procedure: a parameter or local is found above and needs no
    // note, as its scope already settles which one is meant.
    NoteOtherDefiners(home, rest);
    return 1;
  }
  for (DescModule *m = modules; m; m = m->next)
    if (ResolveVariablePath(Keep(ModuleItem(this, m)), rest, item)) {
      NoteOtherDefiners(m, rest);
      return 1;
    }
  if (home) {
    LoadModule(home, MOD_ASKED_ITEMS);
    if (DescProcedure *p = records_.Procedure(home, rest)) {
      *item = ProcedureItem(this, home, p);
      item->parent = Keep(ModuleItem(this, home));
      NoteOtherDefiners(home, rest);
      return 1;
    }
  }
  if (GetProcedure(rest, &found)) {
    found.parent = Keep(ModuleItem(this, found.module));
    *item = found;
    NoteOtherDefiners(found.module, rest);
    return 1;
  }
  return 0;
}

void SymbolTable::NoteOtherDefiners(DescModule *taken, const char *path) {
  // Only the first component is compared, so for "count.x" the other modules are searched for
  // "count". Each of them has to be read for that.
  const std::string_view name(path, std::strcspn(path, ".^:[ "));
  for (DescModule *m = modules; m; m = m->next) {
    if (m == taken)
      continue;
    LoadModule(m, MOD_ASKED_ITEMS);
    if (records_.Variable(m, name) || records_.Procedure(m, name))
      lookupOthers_.push_back(m->name ? m->name : "");
  }
  // The chosen module's name is set only when there are others, so an empty one means that the
  // name was not ambiguous.
  if (!lookupOthers_.empty())
    lookupTaken_ = taken && taken->name ? taken->name : "";
}

// Takes a plain path, "module:procedure" or "module:procedure:rest". An empty module part means
// the module at the address. An empty procedure part, as in "main::count", leads straight to the
// module's variables, while "main:run" gives the procedure itself.
int SymbolTable::GetItem(uint32_t address, const char *path, ItemInfo *item) {
  BeginLookup();
  if (!path || !item)
    return 0;
  std::string text = path;
  size_t first = text.find(':');
  if (first == std::string::npos)
    return ResolveRest(address, path, item);
  size_t second = text.find(':', first + 1);
  std::string modulePart = text.substr(0, first);
  std::string procedurePart =
      text.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
  std::string rest = second == std::string::npos ? "" : text.substr(second + 1);
  if (procedurePart.empty() && second == std::string::npos)
    return ResolveRest(address, path, item);

  DescModule *module = nullptr;
  if (modulePart.empty()) {
    module = FindModule(address);
  } else {
    ItemInfo named;
    if (GetModule(modulePart.c_str(), &named)) {
      module = named.module;
    } else if (modulePart.find('.') == std::string::npos) {
      // MAIN names main.c: the name up to its first dot, in upper case.
      std::string wanted = modulePart;
      for (char &c : wanted)
        c = char(std::toupper(static_cast<unsigned char>(c)));
      // The first module in list order with that stem is taken. A part that contains a dot never
      // gets here and has to match a full module name.
      for (DescModule *m = modules; m && !module; m = m->next) {
        std::string stem = m->name ? m->name : "";
        stem = stem.substr(0, stem.find('.'));
        for (char &c : stem)
          c = char(std::toupper(static_cast<unsigned char>(c)));
        if (stem == wanted)
          module = m;
      }
    }
  }
  if (!module)
    return 0;
  ItemInfo *moduleItem = Keep(ModuleItem(this, module));
  if (procedurePart.empty())
    return ResolveVariablePath(moduleItem, rest.c_str(), item);
  LoadModule(module, MOD_ASKED_ITEMS);
  DescProcedure *p = records_.Procedure(module, procedurePart);
  if (!p)
    return 0;
  ItemInfo procedure = ProcedureItem(this, module, p);
  procedure.parent = moduleItem;
  if (rest.empty()) {
    *item = procedure;
    return 1;
  }
  // No address is passed on, so the locals of blocks are those seen at the innermost frame's
  // program counter, even if the caller gave another address.
  return ResolveVariablePath(Keep(procedure), rest.c_str(), item);
}

// Any kind but IK_PROCEDURE is answered from the module's variables. The child refers to the
// caller's module item as its parent.
int SymbolTable::NamedChild(ItemInfo *module, ItemKind kind, const char *name, ItemInfo *child) {
  LoadModule(module->module, MOD_ASKED_ITEMS);
  if (kind == IK_PROCEDURE) {
    DescProcedure *p = records_.Procedure(module->module, name);
    if (!p)
      return 0;
    *child = ProcedureItem(this, module->module, p);
    child->parent = module;
    child->frame = module->frame;
    return 1;
  }
  DescVariable *v = records_.Variable(module->module, name);
  if (!v)
    return 0;
  *child = ChildOf(module);
  SetVariable(*child, IK_VARIABLE, v);
  return 1;
}

int SymbolTable::GetAddressSize(const char *path, uint32_t *address, int32_t *size) {
  if (!target)
    return 0;
  uint32_t pc = 0;
  // The program counter serves as the address of the lookup, so names are understood as at the
  // point where the program stands.
  target->GetPC(&pc);
  ItemInfo item;
  if (!GetItem(pc, path, &item))
    return 0;
  item.SetCallFrame(GetCallFrame(0));
  Address at{};
  int answer = item.GetAddress(&at);
  // Both outputs are written even if the address could not be had; the answer tells whether it
  // counts.
  if (address)
    *address = at.address;
  if (size)
    *size = item.GetSize();
  return answer;
}

// ---- Line queries ----

int SymbolTable::GetSourcePos(uint32_t address, char *buffer, int32_t length, int32_t *line,
                              int32_t *column) {
  int32_t ignoredLine, ignoredColumn;
  line = line ? line : &ignoredLine;
  column = column ? column : &ignoredColumn;
  *line = *column = 0;
  DescModule *module = FindModule(address);
  if (!module) {
    // The caller still gets a file name to show, that of the first module's first line table, but
    // the answer stays 0.
    if (buffer && modules && modules->lines)
      CopyText(buffer, length, modules->lines->fileName);
    return 0;
  }
  LoadModule(module, MOD_ASKED_LINES);
  DescLineTable *bestTable = nullptr;
  int32_t best = 0;
  ForEachRow(module, [&](DescLineTable *t, int32_t i) {
    // Rows need not be sorted, so all are looked at. Among rows of the same address the last one
    // wins: with rows at 0x10, 0x14 and 0x14, address 0x15 gives the third.
    if (t->addresses[i] <= address && (!bestTable || t->addresses[i] >= bestTable->addresses[best])) {
      bestTable = t;
      best = i;
    }
  });
  if (!bestTable)
    return 0;
  if (buffer)
    CopyText(buffer, length, bestTable->fileName);
  return RowPosition(bestTable, best, line, column);
}

int SymbolTable::GetNextSourcePos(const char *file, int32_t line, int32_t column, int32_t *nextLine,
                                  int32_t *nextColumn) {
  int32_t ignoredLine, ignoredColumn;
  nextLine = nextLine ? nextLine : &ignoredLine;
  nextColumn = nextColumn ? nextColumn : &ignoredColumn;
  *nextLine = *nextColumn = 0;
  DescModule *module = ModuleOfFile(file);
  if (!module)
    return 0;
  DescLineTable *bestTable = nullptr;
  int32_t best = 0;
  ForEachRow(module, [&](DescLineTable *t, int32_t i) {
    if (!SameCaseBlind(t->fileName, file) || !Before(line + 1, column + 1, t->lines[i], RowColumn(t, i)))
      return;
    if (!bestTable ||
        Before(t->lines[i], RowColumn(t, i), bestTable->lines[best], RowColumn(bestTable, best))) {
      bestTable = t;
      best = i;
    }
  });
  if (!bestTable)
    return 0;
  return RowPosition(bestTable, best, nextLine, nextColumn);
}

// Only the first module that lists the file is considered. A null result passes through LoadModule
// unharmed, so the callers make the test.
DescModule *SymbolTable::ModuleOfFile(const char *file) {
  DescModule *module = modules;
  while (module && !HasFile(module, file))
    module = module->next;
  LoadModule(module, MOD_ASKED_LINES);
  return module;
}

// Looks only in the module that holds the address. Upwards the row must lie strictly above,
// downwards it may be at the address itself: with rows at 0x100 and 0x103, address 0x103 has
// itself as the previous row and none as the next.
int SymbolTable::NearestRow(uint32_t address, bool above, uint32_t *found) {
  DescModule *module = FindModule(address);
  if (!module)
    return 0;
  LoadModule(module, MOD_ASKED_LINES);
  bool any = false;
  uint32_t best = 0;
  ForEachRow(module, [&](DescLineTable *t, int32_t i) {
    uint32_t row = t->addresses[i];
    bool candidate = above ? row > address : row <= address;
    if (candidate && (!any || (above ? row < best : row > best))) {
      best = row;
      any = true;
    }
  });
  // 0xFFFFFFFF is treated as no address, the same as when no row was found.
  if (!any || best == 0xFFFFFFFF)
    return 0;
  if (found)
    *found = best;
  return 1;
}

int SymbolTable::GetNextInstr(uint32_t address, uint32_t *next) { return NearestRow(address, true, next); }

int SymbolTable::GetPrevInstr(uint32_t address, uint32_t *start) { return NearestRow(address, false, start); }

int SymbolTable::GetInstrAdr(const char *file, int32_t line, int32_t column, uint32_t *start, uint32_t *end) {
  uint32_t ignored;
  start = start ? start : &ignored;
  *start = 0;
  DescModule *module = ModuleOfFile(file);
  if (!module)
    return 0;
  DescLineTable *bestTable = nullptr;
  int32_t best = 0;
  // Both comparisons are strict, so of rows with equal line and column the first in table order
  // stays.
  auto better = [&](DescLineTable *t, int32_t i, bool greatest) {
    if (!bestTable)
      return true;
    bool before = Before(t->lines[i], RowColumn(t, i), bestTable->lines[best], RowColumn(bestTable, best));
    bool after = Before(bestTable->lines[best], RowColumn(bestTable, best), t->lines[i], RowColumn(t, i));
    return greatest ? after : before;
  };
  ForEachRow(module, [&](DescLineTable *t, int32_t i) {
    if (!SameCaseBlind(t->fileName, file))
      return;
    // A missing column becomes -1 here, as RowPosition reports it, so a position taken from there
    // finds its row again.
    int32_t rowLine = t->lines[i] - 1, rowColumn = RowColumn(t, i) - 1;
    bool take;
    if (line == -1 && column == -1)
      take = better(t, i, false);
    else if (column == -1)
      take = rowLine >= line && better(t, i, false);
    else
      take = !Before(line, column, rowLine, rowColumn) && better(t, i, true);
    if (take) {
      bestTable = t;
      best = i;
    }
  });
  if (!bestTable)
    return 0;
  uint32_t at = bestTable->addresses[best];
  if (end) {
    // The first later row (by address) of another file, line or column; else the procedure's end.
    DescLineTable *nextTable = nullptr;
    int32_t next = 0;
    ForEachRow(module, [&](DescLineTable *t, int32_t i) {
      if (t->addresses[i] <= at)
        return;
      bool same = SameCaseBlind(t->fileName, bestTable->fileName) && t->lines[i] == bestTable->lines[best] &&
                  RowColumn(t, i) == RowColumn(bestTable, best);
      if (!same && (!nextTable || t->addresses[i] < nextTable->addresses[next])) {
        nextTable = t;
        next = i;
      }
    });
    if (nextTable) {
      *end = nextTable->addresses[next];
    } else {
      // A high below low cannot serve as the end, so the next procedure's low stands in for it, or
      // 0xFFFFFFFF after the last one. Without a procedure the end equals the start.
      DescProcedure *p = FindProcedure(module, at);
      *end = !p ? at : p->high >= p->low ? p->high : p->next ? p->next->low : 0xFFFFFFFF;
    }
  }
  // A row outside every procedure is no answer. The start stays 0, but the end may have been
  // written by now, so it counts only when the result is 1.
  if (at == 0xFFFFFFFF || !FindProcedure(module, at))
    return 0;
  *start = at;
  return 1;
}

CallFrame *SymbolTable::GetCallFrame(int level) {
  if (!target)
    return nullptr;
  CPU *cpu = target->GetCpu();
  if (!cpu)
    return nullptr;
  uint32_t pc = 0;
  target->GetPC(&pc);
  return cpu->GetCallFrame(this, pc, level);
}

int SymbolTable::UsePointerAsArray(int on, int count) {
  pointerAsArray_ = on ? 1 : 0;
  // A count outside 1 to 1000 is replaced by 1, whether the mode is switched on or off.
  pointerCount_ = count >= 1 && count <= 1000 ? count : 1;
  return 1;
}

int SymbolTable::UsePointerAsArray(int *count) {
  if (count)
    *count = pointerCount_;
  return pointerAsArray_;
}

// ---- The item cursor: navigation ----

int ItemInfo::GetFirstChild(ItemKind wanted, ItemInfo *child) {
  // The child keeps a pointer to this item as its parent, so writing it over this item would make
  // it its own parent.
  if (!child || child == this || !table)
    return 0;
  ItemInfo c = ChildOf(this);
  switch (kind) {
  case IK_MODULE:
    if (!module)
      return 0;
    table->LoadModule(module, MOD_ASKED_ITEMS);
    if (wanted == IK_PROCEDURE && module->procedures) {
      c = ProcedureItem(table, module, module->procedures);
      c.parent = this;
      c.frame = frame;
    } else if (wanted == IK_VARIABLE && module->variables) {
      SetVariable(c, IK_VARIABLE, module->variables);
    } else {
      return 0;
    }
    break;
  case IK_PROCEDURE: {
    if (!procedure || (wanted != IK_VARIABLE && wanted != IK_PARAMETER))
      return 0;
    // A walk with IK_VARIABLE covers the parameters and then the locals, and the parameters carry
    // that kind too; index 0 or 1 tells which list an item is from. With IK_PARAMETER the walk
    // ends with the parameters.
    if (procedure->parameters) {
      SetVariable(c, wanted, procedure->parameters);
      c.index = 0;
    } else if (wanted == IK_VARIABLE && procedure->locals) {
      SetVariable(c, IK_VARIABLE, procedure->locals);
      c.index = 1;
    } else {
      return 0;
    }
    // The variables are those seen at the frame's program counter.
    uint32_t pc = 0;
    // If the first variable is not seen, GetNextItem moves on to the first one that is. Parameters
    // asked for by their own kind are not filtered.
    bool hasPc = FramePc(*this, pc);
    if (wanted == IK_VARIABLE && !Visible(procedure, c.variable, hasPc, pc) && !c.GetNextItem())
      return 0;
    break;
  }
  case IK_VARIABLE:
  case IK_PARAMETER:
  case IK_POINTED: {
    DescType *t = SYM_ResolveType(type);
    if (!t)
      return 0;
    // This changes the item asked, not just the child: its alias or const is gone afterwards, so a
    // caller that wants the declared type's text must ask for it before.
    type = t;
    if (wanted == IK_PROCEDURE) {
      // For a structure or class this field leads to the list of its functions, for other kinds to
      // another type, so the kind is tested before the pointer is used.
      auto *functions = static_cast<DescProcedure *>(t->referenced);
      if ((t->kind != TK_STRUCT && t->kind != TK_CLASS) || !functions)
        return 0;
      ItemInfo f = ProcedureItem(table, module, functions);
      f.parent = this;
      f.frame = frame;
      *child = f;
      return 1;
    }
    if (wanted < IK_VARIABLE)
      return 0;
    if (t->kind == TK_STRUCT || t->kind == TK_UNION || t->kind == TK_CLASS) {
      DescVariable *members = SYM_Members(t);
      if (!members)
        return 0;
      SetVariable(c, IK_VARIABLE, members);
    } else if (t->kind == TK_POINTER) {
      // A pointer has one first child whatever variable kind was wanted: the object it points to.
      return Zoom(child);
    } else if (t->kind == TK_ARRAY) {
      // An element of an array of several dimensions walks the next dimension; an element whose type is an
      // array of its own (C's int a[2][3] as an array of arrays) walks that array's dimensions.
      DescDimension *d = DimensionOf(t, dimension) ? dimension->next : SYM_Dimensions(t);
      if (!d || d->upper < d->lower)
        return 0;
      c.kind = IK_VARIABLE;
      c.dimension = d;
      // While dimensions remain, the element keeps the array's type. For one array type with
      // bounds 0..1 and 0..2 the first child is [0], still of the array type; its own first child
      // is [0] of the second dimension and has the element type.
      c.type = d->next ? t : SYM_Element(t);
      c.index = int32_t(d->lower);
      c.name = "";
    } else {
      return 0;
    }
    break;
  }
  default:
    return 0;
  }
  *child = c;
  return 1;
}

int ItemInfo::GetNextItem() {
  if (dimension) {
    // The upper bound is itself an element, so bounds 0..9 allow the step from 8 to 9 and refuse
    // the next.
    if (index >= dimension->upper)
      return 0;
    ++index;
    // The element's type is the array's again: GetSize and GetFirstChild resolved this one's (a const
    // element became its plain type).
    DescType *array = parent ? SYM_ResolveType(parent->type) : nullptr;
    if (array && array->kind == TK_ARRAY)
      type = dimension->next ? array : SYM_Element(array);
    return 1;
  }
  switch (kind) {
  case IK_MODULE:
    if (!module || !module->next || parent)
      return 0;
    *this = ModuleItem(table, module->next);
    return 1;
  case IK_PROCEDURE: {
    if (!procedure || !procedure->next)
      return 0;
    ItemInfo next = ProcedureItem(table, module, procedure->next);
    next.parent = parent;
    next.frame = frame;
    *this = next;
    return 1;
  }
  case IK_POINTED: {
    int count = 1;
    // The object behind a pointer has neighbours only while pointers are shown as arrays. With a
    // count of 3 the walk goes from index 0 to 1 and 2 and then ends.
    if (!table || !table->UsePointerAsArray(&count) || index + 1 >= count)
      return 0;
    ++index;
    return 1;
  }
  case IK_VARIABLE:
  case IK_PARAMETER: {
    if (!variable)
      return 0;
    // A walk of a procedure's variables passes over those not seen at the frame's program counter.
    const DescProcedure *scope =
        kind == IK_VARIABLE && parent && parent->kind == IK_PROCEDURE ? parent->procedure : nullptr;
    uint32_t pc = 0;
    bool hasPc = scope && FramePc(*this, pc);
    // Each turn either moves one variable on or returns, so the walk ends with the lists. When the
    // answer is 0 the item may have been moved to a variable that is not seen, so it must not be
    // used then.
    for (;;) {
      if (variable->next) {
        SetVariable(*this, kind, variable->next);
      } else if (scope && index == 0 && scope->locals) {
        // At the end of a procedure's parameters a walk of kind 2 goes on with its locals.
        SetVariable(*this, IK_VARIABLE, scope->locals);
        // Without this the end of the locals would look like the end of the parameters, and the
        // locals would start again.
        index = 1;
      } else {
        return 0;
      }
      if (!scope || Visible(scope, variable, hasPc, pc))
        return 1;
    }
  }
  default:
    return 0;
  }
}

int ItemInfo::GetNextItem(ItemInfo *sibling) {
  if (!sibling)
    return 0;
  *sibling = *this;
  return sibling->GetNextItem();
}

// n counts from 0 and the children are walked one by one. The child is overwritten even when there
// are fewer than n + 1 of them.
int ItemInfo::GetThisChild(ItemKind wanted, int n, ItemInfo *child) {
  if (n < 0 || !GetFirstChild(wanted, child))
    return 0;
  for (int i = 0; i < n; ++i)
    if (!child->GetNextItem())
      return 0;
  return 1;
}

int ItemInfo::GetThisChild(ItemKind wanted, const char *childName, ItemInfo *child) {
  if (!childName)
    return 0;
  // A module's names are indexed: a program of many labels answers each lookup at once.
  if (kind == IK_MODULE && module && table && child && child != this &&
      (wanted == IK_PROCEDURE || wanted == IK_VARIABLE))
    return table->NamedChild(this, wanted, childName, child);
  // Elements have an empty name, so the test of the dimension keeps an empty childName from
  // matching one. The comparison respects case.
  for (int more = GetFirstChild(wanted, child); more; more = child->GetNextItem())
    if (Same(child->name, childName) && !child->dimension)
      return 1;
  return 0;
}

// The item's own kind is written even when the answer is 0, which only means that it has no
// parent.
int ItemInfo::GetKinds(ItemKind *own, ItemKind *parentKind) {
  if (own)
    *own = kind;
  if (!parent)
    return 0;
  if (parentKind)
    *parentKind = parent->kind;
  return 1;
}

// ---- The item cursor: descriptions ----

int ItemInfo::GetName(char *buffer, int32_t length) {
  if (!buffer || length <= 0)
    return 0;
  char text[32];
  int pointerAsArray = table ? table->UsePointerAsArray(nullptr) : 0;
  // An array element goes by its index alone, such as "[3]". The object behind a pointer does so
  // only while pointers are shown as arrays; otherwise it gets one star for each pointer followed
  // in a row, two for a pointer to a pointer.
  if (dimension || (kind == IK_POINTED && pointerAsArray)) {
    std::snprintf(text, sizeof text, "[%ld]", long(index));
    CopyText(buffer, length, text);
    return 1;
  }
  std::string shown;
  if (kind == IK_POINTED)
    for (ItemInfo *i = this; i && i->kind == IK_POINTED; i = i->parent)
      shown += '*';
  shown += name ? name : "";
  CopyText(buffer, length, shown.c_str());
  return 1;
}

int ItemInfo::GetTypeName(char *buffer, int32_t length) {
  if (!buffer || length <= 0)
    return 1;
  buffer[0] = 0;
  std::string text;
  bool full = false;
  // Appends whole parts only. The first part that does not fit, terminator counted, ends the text,
  // so a short buffer holds complete words and never half of one.
  auto add = [&](const std::string &part) {
    if (full)
      return;
    size_t needed = text.size() + (text.empty() ? 0 : 1) + part.size();
    if (needed >= size_t(length)) {
      full = true;
      return;
    }
    if (!text.empty())
      text += ' ';
    text += part;
  };
  // The depth is 0 only in the outermost call. The calls for parameter types share its 256 steps,
  // so a function type that leads back to itself cannot multiply the work.
  if (typeDepth == 0)
    typeTextSteps = 256;
  DescType *t = type;
  while (t && !full && typeTextSteps-- > 0) {
    const char *typeName = t->name ? t->name : "";
    switch (t->kind) {
    case TK_POINTER:
      // A pointer type with a name of its own is shown by that name and ends the text; any other
      // adds a star and goes on with the type it points to.
      if (*typeName && std::strcmp(typeName, "pointer") != 0) {
        add(typeName);
        t = nullptr;
      } else {
        add("*");
        t = t->Referenced();
      }
      break;
    case TK_ARRAY: {
      DescDimension *d = SYM_Dimensions(t);
      char part[96] = "";
      // Bounds 0..9 over int read "array[10] of int": the count is the upper bound plus 1, which
      // is right only for a lower bound of 0.
      if (d && d->lower == 0)
        std::snprintf(part, sizeof part, "%.60s[%lld] of", *typeName ? typeName : "array",
                      static_cast<long long>(d->upper) + 1);
      add(part);
      t = SYM_Element(t);
      break;
    }
    case TK_FUNCTION: {
      TypeDepth depth;
      if (depth.TooDeep()) {
        t = nullptr;
        break;
      }
      std::string part = std::string(typeName) + " (";
      int n = 0;
      // In a function type this field holds the head of the parameter list. A type named "f" that
      // takes char and int and gives int reads "f (char, int) returning int". The limit of 64 ends
      // a list that loops.
      for (auto *p = reinterpret_cast<DescVariable *>(t->word); p && n < 64; p = p->next, ++n) {
        ItemInfo parameter;
        parameter.type = p->type;
        char parameterText[256];
        parameter.GetTypeName(parameterText, sizeof parameterText);
        part += (n ? ", " : "") + std::string(parameterText);
      }
      add(part + ") returning");
      t = t->Referenced();
      break;
    }
    case TK_REFERENCE:
      add("&");
      t = t->Referenced();
      break;
    case TK_CONST:
      add("const");
      t = t->Referenced();
      break;
    case TK_VOLATILE:
      add("volatile");
      t = t->Referenced();
      break;
    default:
      add(typeName);
      t = nullptr;
      break;
    }
  }
  CopyText(buffer, length, text.c_str());
  return 1;
}

// Asks for the size first, as an item of size 0 holds no address. At 0x30 with 4 bytes it holds
// 0x30 to 0x33; testing the lower end first keeps the subtraction from wrapping.
bool ItemInfo::Holds(uint32_t address) {
  Address at{};
  int32_t size = GetSize();
  return GetAddress(&at) && size > 0 && address >= at.address &&
         address - at.address < static_cast<uint32_t>(size);
}

int32_t ItemInfo::GetSize() {
  switch (kind) {
  case IK_PROCEDURE:
    return procedure ? int32_t(procedure->high - procedure->low) : 0;
  case IK_VARIABLE:
  case IK_PARAMETER:
  case IK_POINTED: {
    DescType *t = SYM_ResolveType(type);
    if (!t)
      return 0;
    type = t;
    // An element that still has the array's type, such as one row of a two-dimensional array,
    // covers only the dimensions after its own.
    if (t->kind == TK_ARRAY && DimensionOf(t, dimension))
      return SYM_ArraySize(t, dimension->next);
    return SYM_TypeSize(t);
  }
  default:
    return 0;
  }
}

int ItemInfo::GetSourcePos(char *buffer, int32_t length, int32_t *line, int32_t *column) {
  if (!table)
    return 0;
  if (kind == IK_PROCEDURE && procedure)
    return table->GetSourcePos(procedure->low, buffer, length, line, column);
  if (kind != IK_MODULE || !module)
    return 0;
  table->LoadModule(module, MOD_ASKED_LINES);
  if (module->rangeKnown)
    return table->GetSourcePos(module->low, buffer, length, line, column);
  // Without a known range there is no address to look up, so the answer is the first line table's
  // file with line and column 0.
  if (line)
    *line = 0;
  if (column)
    *column = 0;
  if (!module->lines)
    return 0;
  CopyText(buffer, length, module->lines->fileName);
  return 1;
}

int ItemInfo::GetSourceFile(FileLocDesc **file) {
  if (kind != IK_MODULE || !module || !file)
    return 0;
  // An assembler module's lines name its debug listing: that is its source, whatever the extension.
  if (module->language == 1 && module->files) {
    *file = module->files;
    return 1;
  }
  // The order of the extensions outweighs that of the files: a .c file listed last is taken before
  // a .h file listed first. The null entry at the end stands for a file without any extension.
  static const char *const kPreferred[] = {"c", "cpp", "cxx", "h", nullptr};
  for (const char *extension : kPreferred)
    for (FileLocDesc *f = module->files; f; f = f->next) {
      const char *fileName = f->name ? f->name : "";
      const char *dot = std::strrchr(fileName, '.');
      if (extension ? dot && SameCaseBlind(dot + 1, extension) : !dot) {
        *file = f;
        return 1;
      }
    }
  return 0;
}

// On entry the address must be the procedure's low, or the call is refused; on success it is
// replaced by the address of the chosen row. Only the first line table with a row at that low
// address is used.
int ItemInfo::GetMarkAddress(int count, uint32_t *address, int32_t *rows) {
  if (kind != IK_PROCEDURE || !procedure || !address || *address != procedure->low || !table)
    return 0;
  table->LoadModule(module, MOD_ASKED_LINES);
  for (DescLineTable *t = module ? module->lines : nullptr; t; t = t->next) {
    int32_t begin = -1;
    for (int32_t i = 0; i < t->count && begin < 0; ++i)
      if (t->addresses[i] == procedure->low)
        begin = i;
    if (begin < 0)
      continue;
    // Until a row at the procedure's end turns up, the table's last row bounds the scan; what lies
    // outside the procedure is sorted out below.
    int32_t end = t->count - 1;
    bool endRow = false;
    for (int32_t i = begin; i < t->count; ++i)
      if (t->addresses[i] == procedure->high) {
        end = i;
        endRow = true;
        break;
      }
    // The count goes by rows: sdcc's first row of a function is its heading, often at the address of its
    // first statement, which is the next row. A row that repeats the one before it (address, line and
    // column; the assemblers write a procedure's first row twice) is no statement of its own.
    // Rows outside the procedure's range are no statements of it (a damaged table whose address advance
    // wrapped puts rows below it); its end counts as the mark after its last statement.
    uint32_t upper = procedure->high >= procedure->low                          ? procedure->high
                     : procedure->next && procedure->next->low > procedure->low ? procedure->next->low
                                                                                : UINT32_MAX;
    // The row at begin lies at low, which is never above upper, so at least one mark is there when
    // the last one is read.
    std::vector<uint32_t> marks;
    for (int32_t i = begin, kept = -1; i <= end; ++i) {
      if (t->addresses[i] < procedure->low || t->addresses[i] > upper)
        continue;
      bool repeated = kept >= 0 && t->addresses[i] == t->addresses[kept] && t->lines[i] == t->lines[kept] &&
                      (!t->columns || t->columns[i] == t->columns[kept]);
      if (!repeated)
        marks.push_back(t->addresses[i]);
      kept = i;
    }
    // The end of the procedure bounds the count: where no row stands there (the last procedure of a
    // sequence, whose end the table marks by no row of its own), it is the mark after the last row, so that
    // the last statement is reached as in every other procedure.
    if (!endRow && procedure->high > marks.back())
      marks.push_back(procedure->high);
    // With marks at 0x10, 0x12, 0x15 and the end 0x18, last is 3. Count 0 gives 0x10, and 2 or
    // more gives 0x15, as the end itself is never chosen; -1 gives 0x15, and -3 or less gives
    // 0x10. The number of rows is 3.
    int32_t last = int32_t(marks.size()) - 1;
    int32_t row = count >= 0 ? std::min(count, std::max(0, last - 1)) : std::max(last + count, 0);
    *address = marks[size_t(row)];
    // The rows a count reaches without stopping at a bound: {0} to {rows - 1}, {-rows} to {-1}.
    if (rows)
      *rows = std::max(last, 1);
    return 1;
  }
  return 0;
}

int ItemInfo::GetId(char *buffer, int length) {
  if (!buffer || length <= 0)
    return 0;
  buffer[0] = 0;
  // The parents are collected from the item outwards and then read backwards, so the id starts
  // with the outermost. The limit ends a chain that loops.
  std::vector<ItemInfo *> chain;
  for (ItemInfo *i = this; i && chain.size() < 256; i = i->parent)
    chain.push_back(i);
  std::string text;
  ItemKind previous = IK_NONE;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    ItemInfo *level = *it;
    // A level without a name, such as an array element, is written by its index.
    std::string levelName = level->name && *level->name ? level->name : std::to_string(level->index);
    bool variableLevel = level->kind >= IK_VARIABLE;
    // An id that does not fit leaves the buffer empty and gives 0; it is never cut short.
    if (text.size() + levelName.size() + 9 > size_t(length))
      return 0;
    // A colon marks the step from module or procedure to a variable, a dot every other step.
    // Element 3 of variable a in procedure f of module main is "main.f:a.3".
    if (previous != IK_NONE)
      text += variableLevel && previous < IK_VARIABLE ? ":" : ".";
    text += levelName;
    previous = level->kind;
  }
  CopyText(buffer, length, text.c_str());
  return 1;
}

int ItemInfo::IsScalar() {
  DescType *t = SYM_ResolveType(type);
  // Depends on the order of the type kinds: those between TK_ENUM and TK_FUNCTION are not scalar,
  // so a kind added to the enumeration must go on the proper side.
  return t && (t->kind <= TK_ENUM || t->kind >= TK_FUNCTION) ? 1 : 0;
}

int ItemInfo::IsPointer() {
  DescType *t = SYM_ResolveType(type);
  return t && t->kind == TK_POINTER ? 1 : 0;
}

// A width of 0 bits marks an ordinary variable, and an item without a variable record is no bit
// field either.
int ItemInfo::IsBitField() { return variable && variable->bitSize ? 1 : 0; }

int ItemInfo::IsStringA() {
  DescType *t = SYM_ResolveType(type);
  if (!t)
    return 0;
  if (t->kind == TK_POINTER)
    return SYM_IsChar(t->Referenced()) ? 1 : 0;
  DescDimension *d = t->kind == TK_ARRAY ? SYM_Dimensions(t) : nullptr;
  // An array counts only with a single dimension and char elements, so a table of char rows is not
  // a string as a whole. An item that is itself an array element is left out too.
  return d && !d->next && !dimension && SYM_IsChar(SYM_Element(t)) ? 1 : 0;
}

// Only a variable whose record has no location counts as not referenced; modules, procedures and
// other items without a variable record answer 1.
int ItemInfo::IsReferenced() { return !variable || variable->location ? 1 : 0; }

int ItemInfo::GetCallingConvention(C_Kind *convention) {
  if (kind != IK_PROCEDURE || !procedure)
    return 0;
  if (convention)
    *convention = procedure->callingConvention;
  return 1;
}

int ItemInfo::GetBitOffsetSize(unsigned char *offset, unsigned char *size) {
  if (!variable)
    return 0;
  if (offset)
    *offset = variable->bitOffset;
  if (size)
    *size = variable->bitSize;
  return 1;
}
