// The DWARF 1.1 reader. Attribute codes carry their form in the low 4 bits; every entry's attributes are
// read within its own length, every walk within its parent's sibling and the section's end.
#include "debugger/loaders/dwarf1.h"

#include <algorithm>
#include <string>

#include "debugger/loaders/elffile.h"
#include "debugger/loaders/records.h"

namespace {

// Longest name, in bytes, requested from the cursor for string attributes and enumerator names.
constexpr uint32_t kMaxName = 1023;
constexpr uint32_t kMaxModifiers = 1024;
constexpr uint32_t kMaxExpression = 1024; // longer location blocks give no location
// Nesting limit for the mutual recursion of ReadType, Procedure and WalkChildren. Passing it sets
// state.error instead of using more stack.
constexpr int kMaxDepth = 64;
constexpr int32_t kLineCapacity = 1024;

enum Tag : uint32_t {
  TAG_PADDING = 0x0000,
  TAG_ARRAY = 0x0001,
  TAG_CLASS = 0x0002,
  TAG_ENUMERATION = 0x0004,
  TAG_PARAMETER = 0x0005,
  TAG_GLOBAL_SUBROUTINE = 0x0006,
  TAG_GLOBAL_VARIABLE = 0x0007,
  TAG_LABEL = 0x000A,
  TAG_LOCAL_VARIABLE = 0x000C,
  TAG_MEMBER = 0x000D,
  TAG_COMPILE_UNIT = 0x0011,
  TAG_STRUCTURE = 0x0013,
  TAG_SUBROUTINE = 0x0014,
  TAG_SUBROUTINE_TYPE = 0x0015,
  TAG_TYPEDEF = 0x0016,
  TAG_UNION = 0x0017,
  TAG_UNSPECIFIED_PARAMETERS = 0x0018,
};
// The form bits are zero here because ForEachAttribute masks them off before comparing: a stored
// code 0x0038 arrives as AT_NAME with form 8.
enum Attribute : uint32_t {
  AT_SIBLING = 0x0010,
  AT_LOCATION = 0x0020,
  AT_NAME = 0x0030,
  AT_FUND_TYPE = 0x0050,
  AT_MOD_FUND_TYPE = 0x0060,
  AT_USER_DEF_TYPE = 0x0070,
  AT_MOD_U_D_TYPE = 0x0080,
  AT_ORDERING = 0x0090,
  AT_SUBSCR_DATA = 0x00A0,
  AT_BYTE_SIZE = 0x00B0,
  AT_BIT_OFFSET = 0x00C0,
  AT_BIT_SIZE = 0x00D0,
  AT_ELEMENT_LIST = 0x00F0,
  AT_STMT_LIST = 0x0100,
  AT_LOW_PC = 0x0110,
  AT_HIGH_PC = 0x0120,
  AT_LANGUAGE = 0x0130,
  AT_COMP_DIR = 0x01B0,
  AT_PROTOTYPED = 0x0270,
  AT_STRIDE_SIZE = 0x02E0,
};

struct FundamentalType {
  const char *name;
  int32_t size; // -1: the int size
  int32_t encoding;
};
// Indexed directly by the fundamental type code, so the order is fixed: 7 is int, 20 is void.
// Inserting or moving a row changes the meaning of the codes after it.
constexpr FundamentalType kFundamental[] = {
    {"???", 0, 0},
    {"char", 1, 3},
    {"signed char", 1, 3},
    {"unsigned char", 1, 2},
    {"short", 2, 5},
    {"signed short", 2, 5},
    {"unsigned short", 2, 4},
    {"int", -1, 5},
    {"signed int", -1, 5},
    {"unsigned int", -1, 4},
    {"long", 4, 5},
    {"signed long", 4, 5},
    {"unsigned long", 4, 4},
    {"void *", 4, 8},
    {"float", 4, 6},
    {"double", 8, 6},
    {"long double", 16, 6},
    {"complex", 8, 7},
    {"double complex", 16, 7},
    {"???", 0, 0},
    {"void", 0, 0},
    {"boolean", 2, 1},
    {"long double complex", 32, 7},
    {"label", 0, 0},
};
constexpr int kFundamentalCount = sizeof kFundamental / sizeof kFundamental[0];

// Shared by the whole reader. D1_Build resets it and fills in the types; D1_Extend then uses those
// types and clears only the error flag, so D1_Build has to run first.
struct State {
  DescType *fundamental[kFundamentalCount] = {};
  DescType *undefined = nullptr;
  bool error = false;
};
State state;

DescType *Fundamental(uint32_t code) { return state.fundamental[code < kFundamentalCount ? code : 0]; }

// One attribute's value.
struct Value {
  uint32_t form = 0;
  uint32_t number = 0;
  std::string_view text;
  ElfCursor block; // forms 3 and 4
};

// Offsets, including the sibling, count from the start of the section. The sibling matters only
// while hasSibling is set; 0 alone does not mean it is absent.
struct Entry {
  uint32_t offset = 0, length = 0, tag = 0;
  uint32_t sibling = 0;
  bool hasSibling = false;
  ElfCursor attributes; // positioned after the tag
  uint32_t End() const { return offset + length; }
};

// Reads the value of a form; false for a form it cannot skip.
bool ReadValue(ElfCursor &c, uint32_t form, Value &v) {
  v = Value();
  v.form = form;
  switch (form) {
  case 1:
  case 2:
  case 6:
    v.number = c.Word();
    return true;
  case 3:
  case 4: {
    uint32_t length = form == 3 ? c.Half() : c.Word();
    // The sub-cursor is taken before the skip, while the position still marks the first byte of
    // the block.
    v.block = c.Sub(c.Pos(), length);
    c.Skip(length);
    return true;
  }
  case 5:
    v.number = c.Half();
    return true;
  case 7:
    v.number = c.Word();
    // Only the first four bytes of an eight-byte value are kept; the second word is read to step
    // over it.
    c.Word();
    return true;
  case 8:
    v.text = c.String(kMaxName);
    return true;
  default:
    // With no known length for the value, the next attribute cannot be located.
    return false;
  }
}

// Calls fn(attribute without form, value) for each attribute of the entry.
template <class Fn> void ForEachAttribute(const Entry &e, Fn fn) {
  ElfCursor c = e.attributes;
  // A single leftover byte cannot hold a code and is ignored.
  while (c.Left() >= 2) {
    uint32_t code = c.Half();
    Value v;
    if (!ReadValue(c, code & 0xF, v))
      return;
    fn(code & 0xFFF0, v);
  }
}

// The entry at an offset; false for one shorter than 8 bytes (or outside the section).
bool ReadEntry(const ElfCursor &section, uint32_t offset, Entry &e) {
  e = Entry();
  // The size is compared before subtracting, so the unsigned difference cannot wrap for an offset
  // past the end.
  if (offset > section.Size() || section.Size() - offset < 8)
    return false;
  ElfCursor c = section.Sub(offset, 8);
  e.offset = offset;
  e.length = c.Word();
  if (e.length < 8)
    return false;
  // An entry starts with a 4-byte length that counts itself, then a 2-byte tag. Attributes
  // therefore begin at byte 6, and the minimum length of 8 keeps e.length - 6 from going below 2.
  ElfCursor whole = section.Sub(offset, e.length);
  whole.Seek(4);
  e.tag = whole.Half();
  e.attributes = whole.Sub(6, e.length - 6);
  // The sibling is extracted here once because Walk and WalkChildren need it for each entry. Only
  // the reference form is accepted.
  ForEachAttribute(e, [&](uint32_t attribute, const Value &v) {
    if (attribute == AT_SIBLING && v.form == 2)
      e.sibling = v.number, e.hasSibling = true;
  });
  return true;
}

// Walks the entries of [begin, end) through their siblings; fn(entry) is called for each. False when a
// sibling does not move forward.
template <class Fn> bool Walk(const ElfCursor &section, uint32_t begin, uint32_t end, Fn fn) {
  uint32_t at = begin;
  Entry e;
  while (at < end && ReadEntry(section, at, e)) {
    // Runs before the sibling is checked, so an entry with a bad link is still delivered once.
    fn(e);
    uint32_t next = e.hasSibling ? e.sibling : e.End();
    // Requiring next to exceed at guarantees the loop ends. As a length is at least 8, End() can
    // be at or below at only when offset + length wraps around 32 bits.
    if (next <= at || e.End() <= at) {
      state.error = true;
      return false;
    }
    at = next;
  }
  return true;
}

// Fills one module from its entries: Read gathers procedures, variables, labels and types, and
// ReadLines adds the line table. Everything it allocates itself comes from the module's own arena.
// The last... pointers are list tails for Append, which keep entries in section order.
class ModuleReader {
public:
  // Takes state.undefined as it stands now, so the base types must already exist when a reader is
  // constructed.
  ModuleReader(DescModule *module, const ElfCursor &section)
      : m_(module), arena_(module->arena), section_(section), labels_(module->high),
        types_(module, state.undefined) {}
  void Read(uint32_t begin, uint32_t end);
  void ReadLines();

private:
  // The key is the section offset of the type's entry, the same number ReadType passes to Record.
  DescType *UserType(uint32_t key) { return types_.Find(key); }
  DescType *Modified(ElfCursor block, bool user);
  // The type named by the entry's type attributes, or the fallback.
  DescType *TypeOf(const Entry &e, DescType *fallback);
  const char *Name(const Entry &e, const char *fallback);
  DescVariable *Variable(const Entry &e);
  DescProcedure *Procedure(const Entry &e, int depth);
  void ReadType(const Entry &e, int depth);
  void Children(const Entry &e, int depth, void (ModuleReader::*fn)(const Entry &, int));
  // Children occupy the bytes from the entry's end up to its sibling. A sibling equal to End()
  // means no children, and without a sibling the extent is unknown, so nothing is visited.
  template <class Fn> void WalkChildren(const Entry &e, int depth, Fn fn) {
    if (!e.hasSibling || e.sibling <= e.End() || depth > kMaxDepth) {
      if (depth > kMaxDepth)
        state.error = true;
      return;
    }
    Walk(section_, e.End(), e.sibling, fn);
  }

  DescModule *m_;
  mem_desc *arena_;
  ElfCursor section_;
  LabelList labels_;
  TypeKeys types_;
  DescProcedure *procedures_ = nullptr, *lastProcedure_ = nullptr;
  DescVariable *lastVariable_ = nullptr;
  BitFields bitFields_;
};

// The block holds one byte per modifier, then the type: a 2-byte code, or a 4-byte offset when
// user is set. The first modifier is outermost. For example, bytes 1, 1 followed by code 1 give
// size 4, two modifiers, and a pointer to a pointer to char.
DescType *ModuleReader::Modified(ElfCursor block, bool user) {
  uint32_t tail = user ? 4 : 2;
  if (block.Size() < tail || block.Size() - tail > kMaxModifiers)
    return nullptr;
  uint32_t modifiers = block.Size() - tail;
  DescType *outer = nullptr, *last = nullptr;
  for (uint32_t i = 0; i < modifiers; ++i) {
    uint8_t modifier = block.Byte();
    // Modifiers 1 (pointer) and 2 (reference) both become 4-byte pointers. Others, such as const
    // and volatile, add no level but still use up their byte, so the type after them is read from
    // the right place.
    if (modifier != 1 && modifier != 2)
      continue;
    DescType *pointer = NewRecord<DescType>(arena_);
    if (!pointer)
      return nullptr;
    pointer->name = "";
    pointer->key = -1;
    pointer->kind = TK_POINTER;
    pointer->size = 4;
    if (last)
      last->referenced = pointer;
    else
      outer = pointer;
    last = pointer;
  }
  DescType *named = user ? UserType(block.Word()) : Fundamental(block.Half());
  if (!last)
    return named;
  last->referenced = named;
  return outer;
}

// When several type attributes are present the last one that resolves wins. A null result, as from
// a malformed modifier block, leaves the earlier choice or the fallback in place.
DescType *ModuleReader::TypeOf(const Entry &e, DescType *fallback) {
  DescType *type = fallback;
  ForEachAttribute(e, [&](uint32_t attribute, const Value &v) {
    DescType *t = nullptr;
    if (attribute == AT_FUND_TYPE)
      t = Fundamental(v.number);
    else if (attribute == AT_USER_DEF_TYPE)
      t = UserType(v.number);
    else if (attribute == AT_MOD_FUND_TYPE && (v.form == 3 || v.form == 4))
      t = Modified(v.block, false);
    else if (attribute == AT_MOD_U_D_TYPE && (v.form == 3 || v.form == 4))
      t = Modified(v.block, true);
    if (t)
      type = t;
  });
  return type;
}

const char *ModuleReader::Name(const Entry &e, const char *fallback) {
  const char *name = fallback;
  ForEachAttribute(e, [&](uint32_t attribute, const Value &v) {
    if (attribute == AT_NAME && v.form == 8)
      name = CopyText(arena_, v.text);
  });
  return name;
}

// Serves parameters, locals, globals and members alike. Returns null only when the record cannot
// be allocated; a missing name becomes "" and a missing type the undefined type.
DescVariable *ModuleReader::Variable(const Entry &e) {
  DescVariable *v = NewRecord<DescVariable>(arena_);
  if (!v)
    return nullptr;
  v->name = Name(e, "");
  v->type = TypeOf(e, state.undefined);
  uint32_t unit = 0, msbOffset = 0;
  ForEachAttribute(e, [&](uint32_t attribute, const Value &value) {
    if (attribute == AT_LOCATION && value.form == 3 && value.block.Size() < kMaxExpression) {
      DescLocation *l = NewRecord<DescLocation>(arena_);
      uint32_t length = value.block.Size();
      // One extra byte holds a terminating zero, which l->length does not count.
      auto *expression = static_cast<unsigned char *>(HEAP_Get(arena_, int(length + 1)));
      if (!l || !expression)
        return;
      std::memcpy(expression, value.block.Data(), length);
      expression[length] = 0;
      l->high = 0xFFFFFFFF;
      l->expression = expression;
      l->length = int32_t(length);
      v->location = l;
    } else if (attribute == AT_BIT_OFFSET) {
      msbOffset = value.number;
    } else if (attribute == AT_BIT_SIZE) {
      v->bitSize = uint8_t(value.number);
    } else if (attribute == AT_BYTE_SIZE) {
      unit = value.number;
    }
  });
  // Placement waits until the scan is over because the bit size, bit offset and storage unit size
  // may come in any order. Read calls bitFields_.Finish() after the last variable.
  if (v->bitSize)
    bitFields_.Place(v, unit, msbOffset);
  return v;
}

DescProcedure *ModuleReader::Procedure(const Entry &e, int depth) {
  DescProcedure *p = NewRecord<DescProcedure>(arena_);
  if (!p)
    return nullptr;
  p->name = Name(e, "");
  ForEachAttribute(e, [&](uint32_t attribute, const Value &v) {
    if (attribute == AT_LOW_PC)
      p->low = v.number;
    else if (attribute == AT_HIGH_PC)
      p->high = v.number;
    else if (attribute == AT_PROTOTYPED)
      p->prototyped = 1;
  });
  // No type attribute means the procedure returns nothing; code 20 is void.
  p->resultType = TypeOf(e, Fundamental(20));
  DescVariable *lastParameter = nullptr, *lastLocal = nullptr;
  WalkChildren(e, depth + 1, [&](const Entry &child) {
    if (child.tag == TAG_PARAMETER || child.tag == TAG_UNSPECIFIED_PARAMETERS) {
      DescVariable *v = Variable(child);
      // An unnamed entry for unspecified parameters is shown as an ellipsis, in its place in the
      // parameter list.
      if (v && child.tag == TAG_UNSPECIFIED_PARAMETERS && !*v->name)
        v->name = "...";
      if (v)
        Append(p->parameters, lastParameter, v);
    } else if (child.tag == TAG_LOCAL_VARIABLE) {
      if (DescVariable *v = Variable(child))
        Append(p->locals, lastLocal, v);
    } else if (child.tag != TAG_LABEL) {
      ReadType(child, depth + 1);
    }
  });
  return p;
}

// Turns a type entry into a record and descends into any other entry looking for types. The
// generic fields of DescType depend on the kind: word heads the list of dimensions, members,
// enumerators or parameters, while second and referenced hold related types, functions or flags.
void ModuleReader::ReadType(const Entry &e, int depth) {
  if (depth > kMaxDepth) {
    state.error = true;
    return;
  }
  // Recording under the entry's offset ties the type to the references that UserType looks up.
  auto record = [&] { return types_.Record(e.offset); };
  DescType *t = nullptr;
  switch (e.tag) {
  case TAG_ARRAY: {
    if (!(t = record()))
      return;
    t->kind = TK_ARRAY;
    t->name = "array";
    t->size = 0;
    DescDimension *first = nullptr, *last = nullptr;
    DescType *element = state.undefined;
    ForEachAttribute(e, [&](uint32_t attribute, const Value &v) {
      if (attribute == AT_BYTE_SIZE) {
        t->size = int32_t(v.number);
      } else if (attribute == AT_STRIDE_SIZE) {
        // A stride is given in bits and stored as a negative byte count, so 32 becomes -4; the
        // sign tells it apart from a total size. If both attributes occur, the later one stands.
        t->size = -int32_t(v.number / 8);
      } else if (attribute == AT_SUBSCR_DATA && v.form == 3) {
        ElfCursor s = v.block;
        // Each item is a format byte followed by its operands. Formats 0 to 3 start with a 2-byte
        // index type and 4 to 7 with a 4-byte type reference; each bound is then a 4-byte constant
        // or a block with a 2-byte length.
        while (!s.AtEnd()) {
          uint8_t format = s.Byte();
          // Format 8 ends the list with the element type, stored as an ordinary attribute.
          // Wrapping the remaining bytes in a temporary entry lets TypeOf decode it, whether
          // fundamental, user-defined or modified.
          if (format == 8) {
            Entry holder;
            holder.attributes = s.Sub(s.Pos(), s.Left());
            element = TypeOf(holder, element);
            break;
          }
          auto skipBlock = [&] { s.Skip(s.Half()); };
          switch (format) {
          case 0: {
            s.Half();
            DescDimension *d = NewRecord<DescDimension>(arena_);
            // Both bounds are read before the allocation is tested, so the cursor stays in step
            // even if it failed. Bounds 0 and 2 describe three elements.
            int32_t lower = int32_t(s.Word()), upper = int32_t(s.Word());
            if (d) {
              d->lower = lower, d->upper = upper;
              Append(first, last, d);
            }
            break;
          }
          // Only format 0 produces a dimension. The cases from here on consume exactly their
          // operands, so that the following item, and finally the element type, is read from the
          // right position.
          case 1:
            s.Half(), s.Word(), skipBlock();
            break;
          case 2:
            s.Half(), skipBlock(), s.Word();
            break;
          case 3:
            s.Half(), skipBlock(), skipBlock();
            break;
          case 4:
            s.Word(), s.Word(), s.Word();
            break;
          case 5:
            s.Word(), s.Word(), skipBlock();
            break;
          case 6:
            s.Word(), skipBlock(), s.Word();
            break;
          case 7:
            s.Word(), skipBlock(), skipBlock();
            break;
          default:
            break;
          }
        }
      }
    });
    t->word = reinterpret_cast<intptr_t>(first);
    t->second = reinterpret_cast<intptr_t>(element);
    return;
  }
  case TAG_STRUCTURE:
  case TAG_UNION:
  case TAG_CLASS: {
    if (!(t = record()))
      return;
    t->kind = e.tag == TAG_STRUCTURE ? TK_STRUCT : e.tag == TAG_UNION ? TK_UNION : TK_CLASS;
    t->name = Name(e, "struct");
    // An empty name is treated like a missing one; unions and classes get the same "struct"
    // placeholder.
    if (!*t->name)
      t->name = "struct";
    t->size = 0;
    ForEachAttribute(e, [&](uint32_t attribute, const Value &v) {
      if (attribute == AT_BYTE_SIZE)
        t->size = int32_t(v.number);
    });
    DescVariable *members = nullptr, *lastMember = nullptr;
    DescProcedure *functions = nullptr, *lastFunction = nullptr;
    WalkChildren(e, depth + 1, [&](const Entry &child) {
      if (child.tag == TAG_MEMBER) {
        if (DescVariable *v = Variable(child))
          Append(members, lastMember, v);
      } else if (child.tag == TAG_GLOBAL_SUBROUTINE) {
        if (DescProcedure *p = Procedure(child, depth + 1))
          Append(functions, lastFunction, p);
      } else {
        ReadType(child, depth + 1);
      }
    });
    t->word = reinterpret_cast<intptr_t>(members);
    t->referenced = functions;
    return;
  }
  case TAG_ENUMERATION: {
    if (!(t = record()))
      return;
    t->kind = TK_ENUM;
    t->name = Name(e, "enum");
    t->size = 0;
    DescEnumerator *list = nullptr;
    ForEachAttribute(e, [&](uint32_t attribute, const Value &v) {
      if (attribute == AT_BYTE_SIZE) {
        t->size = int32_t(v.number);
      } else if (attribute == AT_ELEMENT_LIST && v.form == 4) {
        ElfCursor s = v.block;
        while (!s.AtEnd()) {
          int32_t value = int32_t(s.Word());
          std::string_view name = s.String(kMaxName);
          DescEnumerator *en = NewRecord<DescEnumerator>(arena_);
          if (!en)
            break;
          en->value = value;
          en->name = CopyText(arena_, name);
          // Each enumerator is put at the front, so the list runs opposite to the stored order: A,
          // B in the block gives B, then A.
          en->next = list;
          list = en;
        }
      }
    });
    t->word = reinterpret_cast<intptr_t>(list);
    return;
  }
  case TAG_SUBROUTINE_TYPE: {
    if (!(t = record()))
      return;
    t->kind = TK_FUNCTION;
    t->name = Name(e, "function");
    t->size = 0;
    ForEachAttribute(e, [&](uint32_t attribute, const Value &) {
      // For function types, second is a flag marking a prototype, whereas for arrays it holds the
      // element type.
      if (attribute == AT_PROTOTYPED)
        t->second = 1;
    });
    t->referenced = TypeOf(e, Fundamental(20));
    DescVariable *first = nullptr, *last = nullptr;
    WalkChildren(e, depth + 1, [&](const Entry &child) {
      if (child.tag != TAG_PARAMETER && child.tag != TAG_UNSPECIFIED_PARAMETERS)
        return;
      DescVariable *v = Variable(child);
      if (v && child.tag == TAG_UNSPECIFIED_PARAMETERS && !*v->name)
        v->name = "...";
      if (v)
        Append(first, last, v);
    });
    t->word = reinterpret_cast<intptr_t>(first);
    return;
  }
  case TAG_TYPEDEF:
    if (!(t = record()))
      return;
    t->kind = TK_ALIAS;
    t->name = Name(e, "");
    t->size = 0;
    t->referenced = TypeOf(e, state.undefined);
    return;
  default:
    // An entry that is not itself a type may still enclose some, as a lexical block does.
    WalkChildren(e, depth + 1, [&](const Entry &child) { ReadType(child, depth + 1); });
    return;
  }
}

// Handles the entries at the module's top level; nested ones are reached through Procedure and
// ReadType.
void ModuleReader::Read(uint32_t begin, uint32_t end) {
  Walk(section_, begin, end, [&](const Entry &e) {
    switch (e.tag) {
    case TAG_GLOBAL_SUBROUTINE:
    case TAG_SUBROUTINE:
      if (DescProcedure *p = Procedure(e, 0))
        Append(procedures_, lastProcedure_, p);
      break;
    case TAG_GLOBAL_VARIABLE:
    case TAG_LOCAL_VARIABLE:
      if (DescVariable *v = Variable(e))
        Append(m_->variables, lastVariable_, v);
      break;
    case TAG_LABEL:
      if (DescProcedure *label = NewRecord<DescProcedure>(arena_)) {
        bool hasEnd = false;
        label->name = Name(e, "");
        ForEachAttribute(e, [&](uint32_t attribute, const Value &v) {
          if (attribute == AT_LOW_PC)
            label->low = v.number, label->flags |= PROC_PLACED_LABEL;
          else if (attribute == AT_HIGH_PC)
            label->high = v.number, hasEnd = true;
        });
        label->resultType = Fundamental(20);
        labels_.Insert(label, hasEnd);
      }
      break;
    default:
      ReadType(e, 0);
      break;
    }
  });
  // Joining and finishing wait for the end of the walk, when the procedures, labels and bit fields
  // of the module have all been collected.
  m_->procedures = labels_.Join(procedures_);
  bitFields_.Finish();
}

void ModuleReader::ReadLines() {
  ElfCursor line;
  // The lineOffset of 0xFFFFFFFF that D1_Build sets for a unit without a line table fails this
  // test too.
  if (!ELF_Section(".line", &line) || m_->lineOffset >= line.Size())
    return;
  line.Seek(m_->lineOffset);
  uint32_t length = line.Word();
  if (length > line.Size() || length < 8)
    return;
  uint32_t base = line.Word();
  // The length includes the 8-byte header of length and base address, and each row takes 10 bytes.
  // A length of 38 gives three rows.
  uint32_t count = (length - 8) / 10;
  if (count == 0)
    return;
  ElfCursor rows = line.Sub(m_->lineOffset + 8, count * 10);
  bool positions = false;
  // Looks for one row with a real position, since the table builder must be told up front whether
  // there are any. Byte 4 of a row, after the line number, holds the position, and 0xFFFF means
  // none. The final row is left out here and below.
  for (uint32_t i = 0; i + 1 < count && !positions; ++i) {
    rows.Seek(i * 10 + 4);
    positions = rows.Half() != 0xFFFF;
  }
  std::string full = *m_->directory ? std::string(m_->directory) + "/" + m_->name : std::string(m_->name);
  const char *fileName = CopyText(arena_, full);
  LineTableBuilder tables(m_, kLineCapacity, positions);
  // The search above moved the cursor, so it must return to the first row.
  rows.Seek(0);
  for (uint32_t i = 0; i + 1 < count; ++i) {
    int32_t lineNumber = int32_t(rows.Word());
    uint32_t position = rows.Half();
    uint32_t offset = rows.Word();
    tables.AddRow(fileName, base + offset, lineNumber, position == 0xFFFF ? 0 : int32_t(position));
  }
  LineTableBuilder::AddFile(m_, fileName, false);
  ELF_CheckSource(fileName);
}

} // namespace

// Builds the base types and the list of modules, reading just the unit entries; D1_Extend reads a
// module's contents later. Returns 0 for a missing section, a failed allocation or a malformed
// chain, and modules found before the failure stay in the list.
int D1_Build(mem_desc *arena, DescModule **modules, int intSize) {
  state = State();
  *modules = nullptr;
  for (int i = 0; i < kFundamentalCount; ++i) {
    const FundamentalType &f = kFundamental[i == 19 ? 0 : i];
    state.fundamental[i] = NewBaseType(arena, f.name, f.size < 0 ? intSize : f.size, f.encoding);
  }
  state.undefined = NewBaseType(arena, "undefined", 0, TE_NONE);
  ElfCursor debug;
  if (!ELF_Section(".debug", &debug))
    return 0;
  DescModule *last = nullptr;
  uint32_t at = 0;
  Entry e;
  while (ReadEntry(debug, at, e)) {
    uint32_t next = e.End();
    if (e.tag == TAG_COMPILE_UNIT) {
      DescModule *m = NewRecord<DescModule>(arena);
      if (!m)
        return 0;
      // The module record lives in the caller's arena, but its contents go into a separate heap of
      // its own.
      m->arena = HEAP_Create(nullptr, 0, 0);
      if (!m->arena)
        return 0;
      m->name = m->reserved = m->directory = "";
      // D1_Extend starts from these two offsets: the unit entry, to find its sibling, and the
      // first entry after it.
      m->unitOffset = e.offset;
      m->entryOffset = e.End();
      m->lineOffset = 0xFFFFFFFF;
      bool hasLow = false, hasHigh = false;
      ForEachAttribute(e, [&](uint32_t attribute, const Value &v) {
        switch (attribute) {
        case AT_NAME:
          if (v.form == 8)
            m->name = CopyText(m->arena, v.text);
          break;
        case AT_STMT_LIST:
          m->lineOffset = v.number;
          break;
        case AT_LOW_PC:
          m->low = v.number, hasLow = true;
          break;
        case AT_HIGH_PC:
          m->high = v.number, hasHigh = true;
          break;
        case AT_LANGUAGE:
          m->language = LanguageOf(v.number);
          break;
        case AT_COMP_DIR:
          if (v.form == 8)
            m->directory = CopyText(m->arena, v.text);
          break;
        default:
          break;
        }
      });
      // One bound alone is not enough to treat the module's range as known.
      m->rangeKnown = hasLow && hasHigh;
      m->addressSize = 4;
      Append(*modules, last, m);
      // Without a sibling the next unit cannot be found, so this one is taken as the last and the
      // build succeeds.
      if (!e.hasSibling)
        break;
      if (e.sibling < e.End())
        return 0;
      next = e.sibling;
    } else if (e.tag != TAG_PADDING) {
      return 0;
    }
    // Also catches an end offset that wrapped around, which would otherwise send the loop
    // backwards.
    if (next <= at)
      return 0;
    at = next;
  }
  return 1;
}

int D1_Extend(DescModule *m) {
  if (!m)
    return 0;
  ElfCursor debug;
  if (!ELF_Section(".debug", &debug))
    return 0;
  // The flag is shared between modules, so an error from an earlier one must not fail this one.
  state.error = false;
  Entry unit;
  // The module's entries run to the unit's sibling, or to the end of the section if there is no
  // usable one.
  uint32_t end = debug.Size();
  if (ReadEntry(debug, m->unitOffset, unit) && unit.hasSibling && unit.sibling > unit.End())
    end = std::min(end, unit.sibling);
  ModuleReader reader(m, debug);
  reader.Read(m->entryOffset, end);
  // Set whatever the outcome: a module with a broken chain counts as read and keeps what was
  // gathered, although the call returns 0.
  m->flags |= MOD_READ;
  reader.ReadLines();
  return state.error ? 0 : 1;
}
