// The C types of the evaluator's values of a C program, and the objects that expressions reach through
// them: an object of a type at an address is an item of its own, placed there, so that reading it, its
// members and its elements goes the way it goes for a named variable (bit fields, byte order, bounds).
#include "debugger/base/cobjects.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "debugger/base/context.h"
#include "debugger/base/cpu.h"
#include "debugger/base/evaluator.h"
#include "debugger/base/symtypes.h"
#include "debugger/base/target.h"

namespace {

// An assembler's module (language 1) has labels where a compiler's has typed variables.
bool Compiled(const DescModule *module) { return module && module->language != 1; }

bool IsAggregate(const DescType *t) {
  return t && (t->kind == TK_STRUCT || t->kind == TK_UNION || t->kind == TK_CLASS || t->kind == TK_ARRAY);
}

void Refuse(const std::string &why) { EE_SetRefusal(("Error: " + why).c_str()); }

std::string Hex(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", value);
  return text;
}

// The object of a type at an address, that no item leads to.
ItemInfo Placed(EE_CType type, uint32_t address) {
  ItemInfo item;
  item.kind = IK_POINTED;
  item.type = static_cast<DescType *>(const_cast<void *>(type.type));
  item.dimension = static_cast<DescDimension *>(const_cast<void *>(type.dimension));
  item.table = GetTheSymbolTable();
  item.placed = true;
  item.place = address;
  return item;
}

// The value of an object that an expression reached: read, or by its address for a structure or an array.
int ValueOf(ItemInfo &item, ExpVal &value) {
  ItemValue read{};
  if (item.ReadValue(&read)) {
    value = SYM_AsExpVal(item, read);
    return 1;
  }
  Address at{};
  if (IsAggregate(SYM_ResolveType(item.type)) && item.GetAddress(&at)) {
    value = ExpVal{0, int32_t(at.address), double(at.address)};
    SYM_Describe(item, value);
    return 1;
  }
  std::string why = SYM_WhyNoValue(item);
  if (item.GetAddress(&at))
    Refuse("cannot read the object at " + Hex(at.address) + ": " +
           (why.empty() ? "its memory cannot be read" : why));
  else
    Refuse("cannot read the object: " + (why.empty() ? std::string("it has no address") : why));
  return 0;
}

int32_t TypeSize(EE_CType type) {
  ItemInfo item = Placed(type, 0);
  return item.GetSize();
}

int ObjectAt(EE_CType type, uint32_t address, ExpVal &value) {
  ItemInfo item = Placed(type, address);
  DescType *t = SYM_ResolveType(item.type);
  if (!t || t->kind == TK_FUNCTION || item.GetSize() <= 0) {
    Refuse("the pointer points to no object with a value (a function, void)");
    return 0;
  }
  return ValueOf(item, value);
}

int Member(const ExpVal &object, const char *name, ExpVal &value) {
  ItemInfo holder = Placed(object.object, object.place);
  DescType *t = SYM_ResolveType(holder.type);
  if (!t || (t->kind != TK_STRUCT && t->kind != TK_UNION && t->kind != TK_CLASS)) {
    Refuse(std::string("the object is no structure, so it has no member ") + name);
    return 0;
  }
  ItemInfo member;
  if (!holder.GetThisChild(IK_VARIABLE, name, &member)) {
    Refuse(std::string("the structure has no member ") + name);
    return 0;
  }
  return ValueOf(member, value);
}

int Element(const ExpVal &object, int64_t index, ExpVal &value) {
  if (!object.object)
    return -1;
  ItemInfo holder = Placed(object.object, object.place);
  DescType *t = SYM_ResolveType(holder.type);
  if (!t || t->kind != TK_ARRAY)
    return -1;
  ItemInfo element;
  if (index < 0 || index > INT32_MAX || !SYM_ElementChild(&holder, int32_t(index), &element)) {
    if (!holder.GetFirstChild(IK_VARIABLE, &element) || !element.dimension) {
      Refuse("the array has no elements");
      return 0;
    }
    Refuse("the index " + std::to_string(index) + " is out of the range " +
           std::to_string(element.dimension->lower) + ".." + std::to_string(element.dimension->upper));
    return 0;
  }
  return ValueOf(element, value);
}

// The modules of a compiled language, the one the program counter is in first (a structure or a type name
// is the one of the source the program stands in, as C sees it), with their types read.
std::vector<DescModule *> CompiledModules(SymbolTable *table) {
  std::vector<DescModule *> modules;
  if (!table)
    return modules;
  ItemInfo here;
  uint32_t pc = 0;
  if (table->target && table->target->GetPC(&pc) && table->GetModule(pc, &here) && Compiled(here.module))
    modules.push_back(here.module);
  for (DescModule *m = table->modules; m; m = m->next)
    if (Compiled(m) && m != (modules.empty() ? nullptr : modules[0]))
      modules.push_back(m);
  for (DescModule *m : modules)
    table->LoadModule(m, MOD_ASKED_ITEMS);
  return modules;
}

// A type of the module by the name a cast gives it: a base type by the name C writes it with (whatever
// order of words the compiler used), a structure, union or enumeration by its tag (one whose members are
// known), or a type name.
DescType *NamedType(const DescModule *module, const std::string &name, bool base) {
  static const struct {
    const char *tag;
    int kind;
  } kTags[] = {{"struct ", TK_STRUCT}, {"union ", TK_UNION}, {"enum ", TK_ENUM}};
  int kind = base ? TK_BASE : TK_ALIAS;
  std::string bare = name;
  for (const auto &t : kTags)
    if (name.rfind(t.tag, 0) == 0) {
      kind = t.kind;
      bare = name.substr(std::strlen(t.tag));
    }
  for (DescType *t = module->types; t; t = t->next) {
    if (!t->name || (t->kind != kind && !(kind == TK_STRUCT && t->kind == TK_CLASS)))
      continue;
    if (base ? EE_BaseTypeName(t->name) == name : bare == t->name && (kind == TK_ALIAS || t->size > 0))
      return t;
  }
  return nullptr;
}

// A base type of C by the name a cast gives it: the program's own type of that name (`home` its module),
// else the one of the processor's C, made for the occasion; none when neither has it.
DescType *BaseTypeNamed(SymbolTable *table, const std::vector<DescModule *> &modules, const std::string &name,
                        DescModule **home) {
  for (DescModule *m : modules)
    if (DescType *t = NamedType(m, name, true)) {
      *home = m;
      return t;
    }
  CPU *cpu = GetTheCpu();
  DescType shape{};
  shape.kind = TK_BASE;
  shape.name = name.c_str();
  int32_t encoding = TE_NONE;
  if (!cpu || !cpu->GetCType(name.c_str(), &shape.size, &encoding) || shape.size <= 0)
    return nullptr;
  shape.word = encoding;
  return table->MadeType(shape);
}

// The size and signedness of a base type or an enumeration for a cast's conversion, where the program has
// C modules. An enumeration is unsigned when none of its values is negative, as compilers choose its type.
int BaseType(const std::string &name, int32_t &size, bool &isUnsigned) {
  SymbolTable *table = GetTheSymbolTable();
  std::vector<DescModule *> modules = CompiledModules(table);
  DescModule *home = nullptr;
  DescType *type = nullptr;
  bool isEnum = name.rfind("enum ", 0) == 0;
  for (size_t k = 0; k < modules.size() && isEnum && !type; ++k)
    type = NamedType(modules[k], name, false);
  if (!isEnum && !modules.empty())
    type = BaseTypeNamed(table, modules, name, &home);
  if (!type)
    return 0;
  size = type->size;
  isUnsigned = type->word == TE_UNSIGNED || type->word == TE_UNSIGNED_CHAR || type->word == TE_BOOLEAN;
  if (type->kind == TK_ENUM) {
    isUnsigned = true;
    for (DescEnumerator *e = SYM_Enumerators(type); e; e = e->next)
      isUnsigned = isUnsigned && e->value >= 0;
  }
  return 1;
}

// What a cast to a pointer type points to: the program's type of that name, or where the program has no
// such base type the processor's C's, and a pointer to it for each further star. In a program without C
// modules a base type's pointer stays an address that counts bytes, and so does a void *.
int CastPointee(const std::string &name, int stars, EE_CType &pointee) {
  SymbolTable *table = GetTheSymbolTable();
  std::vector<DescModule *> modules = CompiledModules(table);
  bool base = !EE_BaseTypeName(name.c_str()).empty(), isVoid = name == "void";
  if (base && (modules.empty() || (isVoid && stars == 1)))
    return -1;
  DescType *type = nullptr;   // void's is none
  DescModule *home = nullptr; // the module whose type it is
  if (base && !isVoid)
    type = BaseTypeNamed(table, modules, name, &home);
  for (size_t k = 0; k < modules.size() && !base && !type; ++k)
    if ((type = NamedType(modules[k], name, false)) != nullptr)
      home = modules[k];
  CPU *cpu = GetTheCpu();
  if (!type && base && !isVoid) {
    DescType shape{};
    shape.kind = TK_BASE;
    shape.name = name.c_str();
    if (name.find("char") != std::string::npos) { // one byte in every C
      shape.size = 1;
      shape.word = name == "signed char" ? TE_SIGNED_CHAR : TE_UNSIGNED_CHAR;
      type = table->MadeType(shape);
    } else {
      Refuse("neither the program nor the processor's C has the type " + name);
      return 0;
    }
  }
  if (!type && !isVoid) {
    Refuse("the program has no type " + name);
    return 0;
  }
  for (int star = 1; star < stars; ++star) {
    DescType *pointer = nullptr;
    int32_t size = 0;
    for (DescModule *m : modules)
      for (DescType *t = m->types; t; t = t->next)
        if (t->kind == TK_POINTER && t->size > 0) {
          if (!size)
            size = t->size;
          if (m == home && t->Referenced() == type && !pointer)
            pointer = t;
        }
    if (!pointer && !size && !(cpu && cpu->GetCType("void *", &size, nullptr) && size > 0)) {
      Refuse("neither the program nor the processor's C gives the size of a pointer");
      return 0;
    }
    if (!pointer) {
      DescType shape{};
      shape.kind = TK_POINTER;
      shape.size = size;
      shape.referenced = type;
      pointer = table->MadeType(shape);
    }
    type = pointer;
  }
  pointee = EE_CType{type, nullptr};
  return 1;
}

} // namespace

bool SYM_CountsElements(const ItemInfo &item) {
  int guard = 0;
  for (const ItemInfo *i = &item; i && guard < 256; i = i->parent, ++guard) {
    if (i->placed)
      return true;
    if (i->module)
      return Compiled(i->module);
  }
  return false;
}

ExpVal SYM_AsExpVal(ItemInfo &item, const ItemValue &read) {
  ExpVal value{1, EE_ToInteger(read.real), read.real};
  if (!read.isReal) {
    value = ExpVal{0, read.integer, double(read.integer)};
    DescType *t = SYM_ResolveType(item.type);
    bool isUnsigned = t && t->kind == TK_BASE && t->word == TE_UNSIGNED && t->size >= 4 &&
                      !(item.variable && item.variable->bitSize);
    if (read.isWide) {
      value.isWide = 1;
      value.wide = read.wide;
      value.dval = isUnsigned ? double(uint64_t(read.wide)) : double(read.wide);
    } else if (isUnsigned) {
      value.dval = double(uint32_t(read.integer));
    }
    value.isUnsigned = isUnsigned ? 1 : 0;
  }
  SYM_Describe(item, value);
  return value;
}

void SYM_Describe(ItemInfo &item, ExpVal &value) {
  DescType *t = item.kind >= IK_VARIABLE && SYM_CountsElements(item) ? SYM_ResolveType(item.type) : nullptr;
  if (!t)
    return;
  Address at{};
  if (!item.IsBitField() && item.GetAddress(&at)) {
    value.object = EE_CType{item.type, item.dimension};
    value.place = at.address;
  }
  ItemInfo element;
  if (t->kind == TK_POINTER)
    value.pointee = EE_CType{t->Referenced(), nullptr};
  else if (t->kind == TK_ARRAY && item.GetFirstChild(IK_VARIABLE, &element)) // an array: its first element
    value.pointee = EE_CType{element.type, element.dimension};
}

void SYM_InstallObjectHooks() {
  EE_ResolverHooks &hooks = EE_Hooks();
  hooks.typeSize = TypeSize;
  hooks.objectAt = ObjectAt;
  hooks.member = Member;
  hooks.element = Element;
  hooks.castPointee = CastPointee;
  hooks.baseType = BaseType;
}
