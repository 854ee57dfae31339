// The symbol table of the loaded application and the item cursor by which windows, commands and cpu
// plug-ins walk it. A loader component builds the module list at load time and fills in a module's
// details when they are first asked for; every record lives in an arena and stays valid until the next
// load, Clear or the table's end (EV_SYMBOLS_RELEASE tells every holder).
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "debugger/base/component.h"
#include "debugger/base/symindex.h"

struct mem_desc;
class Target;
class CallFrame;
class SymbolTable;
class ObjFileLoader;
struct ItemInfo;

// ---- Loader records ----

struct DescType;
struct DescVariable;
struct DescProcedure;

struct DescLocation {
  DescLocation *next;
  uint32_t low, high; // applies while the program counter lies in [low, high); 0..0xFFFFFFFF everywhere
  const unsigned char *expression; // location expression, ended by a zero opcode byte
  int32_t length;                  // bytes of the expression block; evaluation never reads past it
};

struct DescDimension {
  DescDimension *next;
  // Bounds as the debug information gives them: an upper bound of 0xFFFFFFFF is that many, not -1.
  int64_t lower, upper;
};

struct DescEnumerator {
  DescEnumerator *next;
  const char *name;
  int32_t value;
};

// Type kinds and base-type encodings.
enum {
  TK_BASE = 0,
  TK_ALIAS = 1,
  TK_POINTER = 2,
  TK_ENUM = 3,
  TK_STRUCT = 4,
  TK_UNION = 5,
  TK_CLASS = 6,
  TK_ARRAY = 7,
  TK_FUNCTION = 8,
  TK_REFERENCE = 9,
  TK_CONST = 10,
  TK_VOLATILE = 11,
};
enum {
  TE_NONE = 0,
  TE_BOOLEAN = 1,
  TE_UNSIGNED_CHAR = 2,
  TE_SIGNED_CHAR = 3,
  TE_UNSIGNED = 4,
  TE_SIGNED = 5,
  TE_FLOAT = 6,
  TE_COMPLEX = 7,
  TE_ADDRESS = 8,
};

struct DescType {
  DescType *next;
  const char *name;
  int32_t key;  // offset of the type's entry in the debug information; -1 for built-in types
  int32_t size; // bytes; for an array a negative value is the negated element stride, 0 computed
  int32_t kind;
  void *referenced; // DescType* for kinds 1, 2, 8 to 11; DescProcedure* list for kinds 4 to 6
  // Kind 0: the encoding; kind 3: DescEnumerator*; kinds 4 to 6: DescVariable* members; kind 7:
  // DescDimension*; kind 8: DescVariable* parameter types.
  intptr_t word;
  intptr_t second; // kind 7: the element DescType*; kind 8: the prototyped flag

  DescType *Referenced() const { return static_cast<DescType *>(referenced); }
};

// A lexical block of a procedure: the locals declared in it are seen while the program counter lies in
// [low, high), and hide those of the same name in the blocks around it and in the procedure.
struct DescBlock {
  DescBlock *outer; // the block it lies in; null for one directly in the procedure
  uint32_t low, high;
  int32_t depth; // 1 for a block directly in the procedure, 2 for one in that, ...
};

struct DescVariable {
  DescVariable *next;
  const char *name;
  DescType *type;
  int32_t reserved;
  uint8_t bitOffset;     // from the least significant bit of the storage unit
  uint8_t bitSize;       // nonzero for a bit field
  uint8_t bitUnit;       // bytes of a bit field's storage unit at the location; 0: the size of its type
  uint8_t bitUnitLittle; // 1: the storage unit holds its least significant byte first
  uint8_t reservedBytes[4];
  DescLocation *location;     // null when the variable has no storage
  DescBlock *block = nullptr; // the lexical block a local is declared in; null for the procedure's own
};

enum C_Kind { C_NORMAL = 0, C_VENDOR = 1, C_NOT_CALLABLE = 2 };

struct DescProcedure {
  DescProcedure *next;
  const char *name;
  DescType *resultType;
  int32_t prototyped;
  uint32_t low, high; // high below low: the end is unknown
  int32_t reserved[3];
  DescLocation *returnAddress;
  DescLocation *frameBase;
  uint32_t frameOffset;
  uint32_t flags;
  DescVariable *locals;
  DescVariable *parameters;
  C_Kind callingConvention;
};

// Procedure flags.
enum : uint32_t {
  // A code label read with its address: it stands there even when it has no bytes of its own (a label on a
  // line of its own, followed by the next label at the same address).
  PROC_PLACED_LABEL = 0x100,
};

struct FileLocDesc {
  FileLocDesc *next;
  const char *name;     // without directory
  const char *lineName; // as the line information gives it
};

struct DescLineTable {
  DescLineTable *next;
  const char *fileName; // as FileLocDesc::lineName
  int32_t count;
  uint32_t *addresses;
  int32_t *lines;   // 1-based
  int32_t *columns; // 1-based, 0 unknown; may be null
};

// Module flags.
enum : uint32_t {
  MOD_PARTLY_READ = 0x1,
  MOD_READ = 0x2,
  MOD_ASKED_ITEMS = 0x10,
  MOD_ASKED_LINES = 0x20,
};

struct DescModule {
  DescModule *next;
  const char *name;
  const char *reserved;
  const char *directory;
  mem_desc *arena; // the module's own arena, or null
  DescType *types;
  uint32_t low, high;
  uint32_t flags;
  int32_t rangeKnown;
  DescProcedure *procedures;
  DescVariable *variables;
  FileLocDesc *files;
  DescLineTable *lines;
  int32_t typeCount;
  int32_t language; // 0 unknown, 1 assembler, 2 Modula-2, 3 C, 4 C++
  uint32_t lineOffset, entryOffset;
  void *abbreviations;
  uint8_t addressSize;
  void *frameEntries;
  uint32_t unitOffset;
};

struct Address {
  uint32_t address;
  uint8_t page;
};

struct ItemValue {
  int32_t isReal;
  int32_t integer;
  double real;
  // An integer of 8 bytes (a long long): `wide` holds its 64 bits, `integer` the low 32.
  int32_t isWide = 0;
  int64_t wide = 0;
};

enum ItemKind {
  IK_NONE = -1,
  IK_MODULE = 0,
  IK_PROCEDURE = 1,
  IK_VARIABLE = 2,
  IK_PARAMETER = 3,
  IK_POINTED = 4,
};

// ---- The item cursor ----

struct ItemInfo {
  ItemKind kind = IK_NONE;
  DescType *type = nullptr;
  const char *name = "";
  ItemInfo *parent = nullptr;
  DescModule *module = nullptr;
  DescProcedure *procedure = nullptr;
  DescVariable *variable = nullptr;
  DescDimension *dimension = nullptr;
  int32_t index = 0;
  SymbolTable *table = nullptr;
  CallFrame *frame = nullptr;
  // An object reached through a pointer by an index (p[i]): elements past the one the pointer points to.
  int32_t step = 0;
  // An object at a known address that no item leads to (one that an expression computed, *(p + 2)): kind
  // IK_POINTED without a parent, at `place`.
  bool placed = false;
  uint32_t place = 0;

  // Navigation.
  int GetFirstChild(ItemKind kind, ItemInfo *child);
  int GetNextItem();
  int GetNextItem(ItemInfo *sibling);
  int GetThisChild(ItemKind kind, int n, ItemInfo *child);
  int GetThisChild(ItemKind kind, const char *name, ItemInfo *child);
  int GetKinds(ItemKind *own, ItemKind *parentKind);
  DescModule *GetModule() const { return module; }
  DescProcedure *GetProcedure() const { return procedure; }

  // Description.
  int GetName(char *buffer, int32_t length);
  const char *GetName() const { return procedure ? procedure->name : nullptr; }
  int GetTypeName(char *buffer, int32_t length);
  int32_t GetSize();
  int GetSourcePos(char *buffer, int32_t length, int32_t *line, int32_t *column);
  int GetSourceFile(FileLocDesc **file);
  // `rows`, when given, is the number of the procedure's statement rows, which a count reaches without
  // stopping at a bound.
  int GetMarkAddress(int count, uint32_t *address, int32_t *rows = nullptr);
  int GetId(char *buffer, int length);
  int IsScalar();
  int IsPointer();
  int IsBitField();
  int IsStringA();
  int IsReferenced();
  int IsHidden() { return 0; }
  int GetCallingConvention(C_Kind *convention);
  int GetBitOffsetSize(unsigned char *offset, unsigned char *size);
  uint32_t GetFrameOffset() const { return procedure ? procedure->frameOffset : 0; }
  uint32_t GetFlags() const { return procedure ? procedure->flags : 0; }
  void SetType(DescType *newType) { type = newType; }

  // Values and locations.
  int SetCallFrame(CallFrame *callFrame);
  int GetAddress(Address *address);
  // Whether the item's storage (its address and a size above 0) holds the address.
  bool Holds(uint32_t address);
  uint32_t GetBaseAdr();
  int GetRegister(char *name, int32_t *reg);
  int ReadValue(ItemValue *value);
  int WriteValue(ItemValue value);
  int ReadValueString(char *buffer, int length);
  int WriteValueString(const char *text);
  int Zoom(ItemInfo *pointed);
};

// ---- The symbol table ----

class SymbolTable {
public:
  SymbolTable();
  // Removes the current loader from the session, closes and frees it, and releases all arenas.
  virtual ~SymbolTable();

  int Load(Target *target, const char *path, int flags);
  int Clear();
  uint32_t GetEntryPoint() const { return entryAddress; }

  int GetModule(const char *name, ItemInfo *item);
  int GetModuleSrc(const char *file, ItemInfo *item);
  int GetModuleNo(int n, ItemInfo *item);
  int GetModule(uint32_t address, ItemInfo *item);
  int GetProcedure(uint32_t address, ItemInfo *item);
  int GetProcedure(const char *name, ItemInfo *item);
  int GetGlobalVariable(const char *name, ItemInfo *item);
  int GetGlobalVariable(ItemInfo *module, const char *name, ItemInfo *item);
  int GetGlobalVariable(Address address, ItemInfo *item, char *name);
  int GetLocalVariable(uint32_t address, const char *name, ItemInfo *item);
  int GetLocalVariable(ItemInfo *procedure, const char *name, ItemInfo *item);
  // The first procedure of the program with a parameter or local variable of this name, or null: what a
  // name that nothing at the program counter knows may be, for the message that refuses it.
  const char *ProcedureWithLocal(const char *name);
  int EnumGlobalObjects(ItemInfo *module, ItemKind kind, int (*fn)(ItemInfo *));
  int LoadItem(ItemInfo *module);
  int GetItem(uint32_t address, const char *path, ItemInfo *item);
  int GetAddressSize(const char *path, uint32_t *address, int32_t *size);

  int GetSourcePos(uint32_t address, char *buffer, int32_t length, int32_t *line, int32_t *column);
  int GetNextSourcePos(const char *file, int32_t line, int32_t column, int32_t *nextLine,
                       int32_t *nextColumn);
  int GetNextInstr(uint32_t address, uint32_t *next);
  int GetPrevInstr(uint32_t address, uint32_t *start);
  int GetInstrAdr(const char *file, int32_t line, int32_t column, uint32_t *start, uint32_t *end);

  CallFrame *GetCallFrame(int level);
  // Call frame 0 for the last path resolution (GetItem, GetGlobalVariable by name), walked at its first
  // use: one resolution tries scope after scope with the target standing still, and every walk reads the
  // target's stack again. Valid until the target next changes.
  CallFrame *LookupFrame();
  // Why the last path resolution found a variable but not the part of it that the path names (an index
  // out of its array's range, an index of what is no array, a member that is not there); empty otherwise.
  const std::string &LookupFault() const { return lookupFault_; }
  // When the last path resolution took its first name from a module (not a procedure's local) and other
  // modules define it too: the module taken, and the others in their order; both empty otherwise.
  const std::string &LookupTaken() const { return lookupTaken_; }
  const std::vector<std::string> &LookupOthers() const { return lookupOthers_; }
  // True the first time a name is asked for since the symbols were loaded: what is said of a name once.
  bool FirstMention(const std::string &name) { return mentioned_.insert(name).second; }
  int UsePointerAsArray(int on, int count);
  int UsePointerAsArray(int *count);

  // A type record that the debug information does not hold but an expression needs (what a cast to int *
  // points to, where the program has no int): one record of each shape, kept with the symbols until the
  // next load or Clear.
  DescType *MadeType(const DescType &shape);

  int EnumItems(uint32_t, const char *, int (*)(ItemInfo *)) { return 0; }
  int AttachInfo(ItemInfo *, void *) { return 0; }
  int GetInfo(ItemInfo *, void *) { return 0; }

  // Releases every module's own arena and the table's arena, empties the module list and adopts `heap`.
  void Reset(mem_desc *heap);
  // Reads the details of the item's module when a query needs them (MOD_ASKED_ITEMS or MOD_ASKED_LINES).
  void LoadModule(DescModule *module, uint32_t asked);
  // The module list changed outside Reset (a loader installing it): the address index is rebuilt.
  void ModulesChanged() {
    indexValid_ = false;
    records_.Clear();
  }
  // The loader that takes the file, opened on it and made the current one; none when no loader takes it,
  // and then the current loader reads its own file again.
  ObjFileLoader *OpenLoader(const char *path);
  // After a file that its loader refused without writing anything: the program loaded before stays, with
  // its symbols, and its file is opened again. Answers 0, the load's answer.
  int KeepPrevious(const std::string &previousPath);

  // The design's fields.
  ObjFileLoader *loader = nullptr;
  DescModule *modules = nullptr;
  mem_desc *arena = nullptr;
  Target *target = nullptr;
  uint32_t entryAddress = 0;

  // The file the current loader opened, for reading it again after a file that no loader takes.
  std::string loadedPath;
  // The last Load found no loader for its file, or one that refused it before writing anything, and left
  // the program loaded before as it was, with its symbols.
  bool lastLoadKeptProgram = false;
  // The file loaded last went whole into the target, and its symbols were built (a load of code alone
  // builds none).
  bool loadedWhole = false;
  bool builtSymbols = false;

  SymbolTable(const SymbolTable &) = delete;
  SymbolTable &operator=(const SymbolTable &) = delete;

private:
  friend struct ItemInfo;
  DescModule *FindModule(uint32_t address);
  DescProcedure *FindProcedure(DescModule *module, uint32_t address);
  // The first module with that source file (as the line information names it), its lines read.
  DescModule *ModuleOfFile(const char *file);
  // The nearest row address of the address's module above it, or at or below it.
  int NearestRow(uint32_t address, bool above, uint32_t *found);
  void BuildIndex();
  // Room for the intermediate items of the last path resolution.
  ItemInfo *Keep(const ItemInfo &item);
  // A path from a module or procedure item; the first name of a procedure's is the local seen at `scopePc`
  // when one is given, else at the procedure's frame.
  int ResolveVariablePath(ItemInfo *start, const char *path, ItemInfo *item,
                          const uint32_t *scopePc = nullptr);
  // The parameter or local of that name seen at the program counter (without one, among the procedure's
  // own); its parent is the procedure item.
  int FindLocal(ItemInfo *procedure, const char *name, bool hasPc, uint32_t pc, ItemInfo *item);
  int ResolveRest(uint32_t address, const char *rest, ItemInfo *item);
  // Notes the modules besides `taken` that define the first name of the path (LookupOthers).
  void NoteOtherDefiners(DescModule *taken, const char *path);
  // The module item's child of that kind and name (GetThisChild of a module), found by the name index.
  int NamedChild(ItemInfo *module, ItemKind kind, const char *name, ItemInfo *child);
  // Starts a path resolution: its intermediate items and its call frame are its own.
  void BeginLookup();

  int pointerAsArray_ = 0;
  int pointerCount_ = 1;
  std::deque<ItemInfo> kept_;
  std::deque<DescType> madeTypes_;
  std::deque<std::string> madeNames_;
  bool lookupFrameWalked_ = false;
  CallFrame *lookupFrame_ = nullptr;
  std::string lookupFault_;
  std::string lookupTaken_;
  std::vector<std::string> lookupOthers_;
  std::set<std::string> mentioned_;
  bool indexValid_ = false;
  std::vector<AddressInterval> index_; // disjoint, ascending: the winning module of every stretch
  std::vector<DescModule *> byOrder_;  // the module list as an array
  std::vector<int> unranged_;          // orders of the modules without a known range
  SymbolIndex records_;                // each module's names and procedures by address
};

// ---- The object-file loader interface ----

class ObjFileLoader : public Component {
public:
  explicit ObjFileLoader(const char *name) : Component(name) {}
  int Type() override { return COMP_LOADER; }

  virtual int Open(const char *path) = 0;
  virtual int LoadCode(Target *target, uint32_t *entry, uint32_t unused) = 0;
  virtual int Build(SymbolTable *table) = 0;
  virtual void Suspend() = 0;
  virtual int Extend(SymbolTable *table, ItemInfo *module) = 0;
  virtual int Close() = 0;

  // Set by LoadCode when it refused the file before writing anything into the target (a program for
  // another processor, one without loadable code): the program loaded before is still there, whole.
  bool refusedUntouched = false;

protected:
  static void SetHeap(SymbolTable *table, mem_desc *heap) { table->Reset(heap); }
  static void SetModules(SymbolTable *table, DescModule *head) {
    table->modules = head;
    table->ModulesChanged();
  }
  static DescModule *GetModule(ItemInfo *item) { return item ? item->module : nullptr; }
};

// A loader's reason for refusing a file (its text as it is to be shown, ending in a line feed). While the
// symbol table asks the loaders in turn, the reasons wait: the file may be another loader's, and then they
// are dropped; when no loader takes the file they are shown as error output. Outside a load the text goes to
// standard output at once.
void LDR_Refuse(const char *text);
// A loader's reason for refusing a file that is of its own format but that it cannot load (an ELF file
// whose header is damaged, a relocatable object): the text (a whole message naming the file, without
// "Error: " and the line feed) is shown alone, in place of the list of loaders that do not take the file.
// Outside a load it goes to standard output at once.
void LDR_RefuseOwnFile(const std::string &text);
// The file that the symbol table is loading, as the user named it; null outside a load. A target that
// refuses the program (another processor family) names the file with it.
const char *LDR_LoadingFile();
// A target's refusal of a program for another processor family than its MCU's, as error output beside the
// command that loads it (no box: a typed or played command goes on at once): "Error: <file> is for the
// <cpu> processor, but " and the target's `why` (its MCU and what to do).
void LDR_RefuseProcessor(const char *cpu, const std::string &why);

// The innermost lexical block of the procedure that holds the program counter (one that declares locals);
// null when the counter lies in none. The locals a procedure shows change with it.
const DescBlock *SYM_BlockAt(const DescProcedure *procedure, uint32_t pc);

// Why a variable, parameter or pointed-to object found in the table has no value to show in its call frame
// (the compiler gave it no location, it is not live at the program counter, its location expression cannot
// be evaluated, its storage cannot be read); empty when it has one.
std::string SYM_WhyNoValue(ItemInfo &item);

// Session wiring, done by every new symbol table: it answers the session's clear-symbols, procedure-at
// and condition-name hooks, the evaluator's program-symbol source, the control points' symbol hooks and
// target control's statement starts.
void SYM_InstallHooks();
