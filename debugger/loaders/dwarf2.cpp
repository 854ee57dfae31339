// The DWARF 2 reader. Every walk is bounded by the end of its unit (within its section), by a nesting depth
// and by the 500-pair limit of an abbreviation, so damaged debug information ends a walk with the error
// flag set instead of running outside what the file holds.
#include "debugger/loaders/dwarf2.h"

#include <algorithm>
#include <string>

#include "debugger/loaders/elffile.h"
#include "debugger/loaders/records.h"

namespace {

constexpr int kBuckets = 71;
constexpr uint32_t kMaxPairs = 500;
// A longer block is read past but not kept: ReadForm leaves its value without a class, and a
// location list drops the entry.
constexpr uint32_t kMaxBlock = 256;
constexpr uint32_t kMaxName = 999;
constexpr int kMaxDepth = 64;
// Stands in a module's `lineOffset` when its unit entry gave no constant for the line program,
// since 0 is a valid offset into ".debug_line".
constexpr uint32_t kNoLines = 0xFFFFFFFF;
constexpr int32_t kLineCapacity = 256;

// DWARF 2 numbers used here.
enum Tag : uint32_t {
  TAG_ARRAY = 1,
  TAG_CLASS = 2,
  TAG_ENUMERATION = 4,
  TAG_PARAMETER = 5,
  TAG_LABEL = 10,
  TAG_LEXICAL_BLOCK = 11,
  TAG_MEMBER = 13,
  TAG_POINTER = 15,
  TAG_REFERENCE = 16,
  TAG_COMPILE_UNIT = 17,
  TAG_STRUCTURE = 19,
  TAG_SUBROUTINE_TYPE = 21,
  TAG_TYPEDEF = 22,
  TAG_UNION = 23,
  TAG_UNSPECIFIED_PARAMETERS = 24,
  TAG_INHERITANCE = 28,
  TAG_SUBRANGE = 33,
  TAG_BASE_TYPE = 36,
  TAG_CONST = 38,
  TAG_ENUMERATOR = 40,
  TAG_SUBPROGRAM = 46,
  TAG_VARIABLE = 52,
  TAG_VOLATILE = 53,
};
enum Attribute : uint32_t {
  AT_LOCATION = 2,
  AT_NAME = 3,
  AT_BYTE_SIZE = 11,
  AT_BIT_OFFSET = 12,
  AT_BIT_SIZE = 13,
  AT_STMT_LIST = 16,
  AT_LOW_PC = 17,
  AT_HIGH_PC = 18,
  AT_LANGUAGE = 19,
  AT_COMP_DIR = 27,
  AT_CONST_VALUE = 28,
  AT_LOWER_BOUND = 34,
  AT_PROTOTYPED = 39,
  AT_RETURN_ADDR = 42,
  AT_STRIDE_SIZE = 46,
  AT_UPPER_BOUND = 47,
  AT_CALLING_CONVENTION = 54,
  AT_DATA_MEMBER_LOCATION = 56,
  AT_ENCODING = 62,
  AT_FRAME_BASE = 64,
  AT_TYPE = 73,
};

// `pairs` holds 2 * `count` words, attribute before form, in the order in which an entry stores
// its values. `next` chains the abbreviations that share a bucket.
struct Abbrev {
  Abbrev *next;
  uint32_t code, tag;
  uint32_t children;
  uint32_t count;
  uint32_t *pairs; // attribute, form, ...
};

// A code lives in bucket code % 71, so codes 1 and 72 share bucket 1 and a search has to compare
// the full code.
struct AbbrevTable {
  Abbrev *buckets[kBuckets];
};

// What a form gave.
enum ValueClass {
  V_NONE,
  V_ADDRESS,
  V_BLOCK,
  V_CONSTANT,
  V_STRING,
  V_FLAG,
  V_REFERENCE,
  V_ABSOLUTE_REFERENCE
};

// `number` carries addresses, constants, flags and references alike, so `cls` has to be tested
// before it is used. `block` points at what the cursor gave; Location copies those bytes into the
// module's arena.
struct Value {
  ValueClass cls = V_NONE;
  uint32_t number = 0;
  std::string_view text;
  const uint8_t *block = nullptr;
  uint32_t blockLength = 0;
  bool present = false;
  bool isSigned = false; // a constant of DW_FORM_sdata; the other constant forms are unsigned
};

// The attributes of one entry this reader takes.
struct Entry {
  uint32_t offset = 0;
  uint32_t tag = 0;
  bool children = false;
  Value name, low, high, size, encoding, type, location, memberLocation, returnAddress, frameBase, prototyped,
      convention, language, directory, lines, stride, lowerBound, upperBound, constValue, bitOffset, bitSize;
};

// Reading state: one reader at a time.
struct State {
  // Set from the unit before its entries are read, because ReadForm and Location take the width of
  // every address from here.
  int addressSize = 0;
  // Added to unit-relative references only. D2_Extend sets it after the line program has been
  // read, since the choice hangs on that program's opcode base.
  uint32_t referenceBase = 0;
  bool error = false;
  // The two shared types are made by D2_Build and used by each later D2_Extend, so D2_Build has to
  // run first.
  DescType *voidType = nullptr;
  DescType *undefinedType = nullptr;
};
State state;

// ---- Forms ----

Value ReadForm(ElfCursor &c, uint32_t form, int indirections = 0) {
  Value v;
  v.present = true;
  switch (form) {
  case 1:
    v.cls = V_ADDRESS;
    v.number = c.Address(state.addressSize);
    break;
  case 3:
  case 4:
  case 9:
  case 10: {
    // The four block forms differ only in how their length is written: two bytes, four bytes,
    // LEB128 or one byte. The block is taken from the cursor before its length is judged, so an
    // oversized one does not hold up the next attribute.
    uint32_t length = form == 3 ? c.Half() : form == 4 ? c.Word() : form == 9 ? c.ULeb() : c.Byte();
    uint32_t available = 0;
    const uint8_t *at = c.Block(length, &available);
    if (length <= kMaxBlock && available == length) {
      v.cls = V_BLOCK;
      v.block = at;
      v.blockLength = length;
    }
    break;
  }
  case 5:
    v.cls = V_CONSTANT, v.number = c.Half();
    break;
  case 6:
    v.cls = V_CONSTANT, v.number = c.Word();
    break;
  case 7:
    // Both words are read so that the cursor ends after eight bytes; the number is the second one.
    c.Word();
    v.cls = V_CONSTANT, v.number = c.Word();
    break;
  case 11:
    v.cls = V_CONSTANT, v.number = c.Byte();
    break;
  case 13:
    // The sign survives in `isSigned` only: -1 is stored as 0xFFFFFFFF, and Bound turns it back
    // into -1, while the same bits from an unsigned form stay 4294967295.
    v.cls = V_CONSTANT, v.number = uint32_t(c.SLeb()), v.isSigned = true;
    break;
  case 15:
    v.cls = V_CONSTANT, v.number = c.ULeb();
    break;
  case 8:
    v.cls = V_STRING, v.text = c.String(kMaxName);
    break;
  case 12:
    v.cls = V_FLAG, v.number = c.Byte() != 0;
    break;
  case 14:
    // The offset is read past and the value keeps the class V_NONE, so Name answers its fallback
    // for such a name.
    c.Word();
    break;
  case 16:
    v.cls = V_ABSOLUTE_REFERENCE, v.number = c.Address(state.addressSize);
    break;
  case 17:
    v.cls = V_REFERENCE, v.number = c.Byte();
    break;
  case 18:
    v.cls = V_REFERENCE, v.number = c.Half();
    break;
  case 19:
    v.cls = V_REFERENCE, v.number = c.Word();
    break;
  case 20:
    c.Word();
    v.cls = V_REFERENCE, v.number = c.Word();
    break;
  case 21:
    v.cls = V_ABSOLUTE_REFERENCE, v.number = c.ULeb();
    break;
  case 22:
    // The real form stands in the entry itself. Four steps are followed; a fifth indirect form
    // ends as a value without a class, which bounds the recursion on a chain of them.
    if (indirections < 4)
      return ReadForm(c, c.ULeb(), indirections + 1);
    break;
  default:
    break;
  }
  return v;
}

bool IsConstant(const Value &v) { return v.cls == V_CONSTANT; }
// A value of another class, or an absent attribute, gives the fallback, so a flag or a reference
// is not mistaken for a size.
uint32_t Constant(const Value &v, uint32_t fallback = 0) { return IsConstant(v) ? v.number : fallback; }
// An array bound: a data form's constant is unsigned (an upper bound of 0xFFFFFFFF is that many).
int64_t Bound(const Value &v) {
  uint32_t n = Constant(v);
  return v.isSigned ? int64_t(int32_t(n)) : int64_t(n);
}
bool IsReference(const Value &v) { return v.cls == V_REFERENCE || v.cls == V_ABSOLUTE_REFERENCE; }
// The result is the key by which types are found, and must match Entry::offset, an offset within
// ".debug_info". With a unit at 0x100 and a reference base of 0x100, a reference of 0x20 gives
// 0x120, the `offset` of the entry 0x20 bytes into that unit.
uint32_t Reference(const Value &v) {
  return v.cls == V_REFERENCE ? v.number + state.referenceBase : v.number;
}

// ---- Abbreviations ----

AbbrevTable *ReadAbbreviations(mem_desc *arena, uint32_t offset) {
  AbbrevTable *table = NewRecord<AbbrevTable>(arena);
  ElfCursor c;
  if (!table || !ELF_Section(".debug_abbrev", &c))
    return table;
  c.Seek(offset);
  std::vector<uint32_t> pairs;
  while (!c.AtEnd()) {
    uint32_t code = c.ULeb();
    if (code == 0)
      break;
    Abbrev *a = NewRecord<Abbrev>(arena);
    if (!a)
      break;
    a->code = code;
    a->tag = c.ULeb();
    a->children = c.Byte() == 1;
    pairs.clear();
    // The count bounds an unterminated list: the 500th pair is read but not stored, so an
    // abbreviation keeps at most 499.
    for (uint32_t n = 1; n <= kMaxPairs && !c.AtEnd(); ++n) {
      uint32_t attribute = c.ULeb(), form = c.ULeb();
      if (attribute == 0 || form == 0)
        break;
      if (n == kMaxPairs) // the terminator's place
        break;
      pairs.push_back(attribute);
      pairs.push_back(form);
    }
    a->count = uint32_t(pairs.size() / 2);
    a->pairs = static_cast<uint32_t *>(HEAP_Get(arena, int(pairs.size() * sizeof(uint32_t))));
    // Without memory for the pairs the count drops to 0, so ReadEntry does not read through the
    // null pointer.
    if (a->pairs)
      std::copy(pairs.begin(), pairs.end(), a->pairs);
    else
      a->count = 0;
    // New abbreviations go to the head of the chain, so when a code is defined twice the later
    // definition is the one found.
    Abbrev *&bucket = table->buckets[code % kBuckets];
    a->next = bucket;
    bucket = a;
  }
  return table;
}

const Abbrev *FindAbbrev(const AbbrevTable *table, uint32_t code) {
  if (!table)
    return nullptr;
  for (const Abbrev *a = table->buckets[code % kBuckets]; a; a = a->next)
    if (a->code == code)
      return a;
  return nullptr;
}

// Reads the next entry; false for a null entry (or the end of the unit). An unknown code sets the error
// flag and reads as an entry without attributes or children.
bool ReadEntry(ElfCursor &c, const AbbrevTable *table, uint32_t sectionBase, Entry &e) {
  // Callers reuse one Entry for a whole list of siblings; without the reset an attribute of the
  // previous entry would show up in one that lacks it.
  e = Entry();
  if (c.AtEnd())
    return false;
  // Taken before the code is read, because references point at the first byte of an entry.
  e.offset = sectionBase + c.Pos();
  uint32_t code = c.ULeb();
  // A zero code closes a list of siblings, which is what ends the callers' loops. Only the code
  // itself has been consumed, so the cursor stands on whatever follows the list.
  if (code == 0)
    return false;
  const Abbrev *a = FindAbbrev(table, code);
  if (!a) {
    // The answer stays true so that the caller goes on with the next bytes. The walk still ends,
    // as each call consumes at least the code, and the flag makes the whole read fail in the end.
    state.error = true;
    return true;
  }
  e.tag = a->tag;
  e.children = a->children;
  for (uint32_t i = 0; i < a->count; ++i) {
    // Every value is read, also those the switch does not take, to keep the cursor in step with
    // the pairs. If an attribute occurs twice, the last one counts.
    Value v = ReadForm(c, a->pairs[2 * i + 1]);
    switch (a->pairs[2 * i]) {
    case AT_LOCATION:
      e.location = v;
      break;
    case AT_NAME:
      e.name = v;
      break;
    case AT_BYTE_SIZE:
      e.size = v;
      break;
    case AT_BIT_OFFSET:
      e.bitOffset = v;
      break;
    case AT_BIT_SIZE:
      e.bitSize = v;
      break;
    case AT_STMT_LIST:
      e.lines = v;
      break;
    case AT_LOW_PC:
      e.low = v;
      break;
    case AT_HIGH_PC:
      e.high = v;
      break;
    case AT_LANGUAGE:
      e.language = v;
      break;
    case AT_COMP_DIR:
      e.directory = v;
      break;
    case AT_CONST_VALUE:
      e.constValue = v;
      break;
    case AT_LOWER_BOUND:
      e.lowerBound = v;
      break;
    case AT_PROTOTYPED:
      e.prototyped = v;
      break;
    case AT_RETURN_ADDR:
      e.returnAddress = v;
      break;
    case AT_STRIDE_SIZE:
      e.stride = v;
      break;
    case AT_UPPER_BOUND:
      e.upperBound = v;
      break;
    case AT_CALLING_CONVENTION:
      e.convention = v;
      break;
    case AT_DATA_MEMBER_LOCATION:
      e.memberLocation = v;
      break;
    case AT_ENCODING:
      e.encoding = v;
      break;
    case AT_FRAME_BASE:
      e.frameBase = v;
      break;
    case AT_TYPE:
      e.type = v;
      break;
    default:
      break;
    }
  }
  return true;
}

// ---- Building a module's records ----

class ModuleReader {
public:
  // The cursor is a copy that must already stand on the first child of the unit's entry.
  // `unitBase` is the unit's offset in ".debug_info" and turns cursor positions into type keys.
  // All methods share this one cursor: whichever handles an entry must also consume its children
  // down to their closing null entry, or the caller takes them for siblings.
  ModuleReader(DescModule *module, ElfCursor unit, uint32_t unitBase)
      : m_(module), arena_(module->arena), c_(unit), base_(unitBase),
        table_(static_cast<const AbbrevTable *>(module->abbreviations)), labels_(module->high),
        types_(module, state.undefinedType) {}

  void ReadEntries();

private:
  // Three outcomes: no string gives `fallback`, an empty string gives `emptyName`, any other is
  // copied into the module's arena. The first two are stored as passed, so callers must hand in
  // strings that outlive the module, such as literals.
  const char *Name(const Entry &e, const char *fallback, const char *emptyName = "function") {
    if (e.name.cls != V_STRING)
      return fallback;
    if (e.name.text.empty())
      return emptyName;
    return CopyText(arena_, e.name.text);
  }
  // The type referred to may come later in the unit. Its placeholder is stored now and filled in
  // when TypeRecord is called for the same key, so pointers taken early stay valid.
  DescType *TypeOf(const Value &v, DescType *fallback) {
    return IsReference(v) ? TypeByKey(Reference(v)) : fallback;
  }
  DescType *TypeByKey(uint32_t key) { return types_.Find(key); }
  // The record of a type entry: the placeholder made by an earlier reference, or a new one.
  DescType *TypeRecord(uint32_t key) { return types_.Record(key); }
  DescLocation *Location(const Value &v);
  void AdjustStackFrameBase(DescLocation *list);
  DescVariable *Variable(const Entry &e, bool member);
  DescProcedure *Procedure(Entry &e, int depth);
  uint32_t Block(const Entry &e, DescProcedure *p, DescVariable *&lastLocal, DescBlock *outer, int depth);
  void ReadType(Entry &e, int depth);
  void SkipChildren(int depth);
  // Depth 64 still passes and 65 fails. Moving the cursor to the end makes ReadEntry answer false
  // in every enclosing loop, so the whole recursion unwinds without further checks.
  bool Deep(int depth) {
    if (depth <= kMaxDepth)
      return false;
    state.error = true;
    c_.Seek(c_.Size());
    return true;
  }

  DescModule *m_;
  mem_desc *arena_;
  ElfCursor c_;
  uint32_t base_;
  const AbbrevTable *table_;
  // Labels are gathered apart from the procedures and joined to them when the unit has been read.
  LabelList labels_;
  TypeKeys types_;
  DescProcedure *procedures_ = nullptr, *lastProcedure_ = nullptr;
  DescVariable *lastVariable_ = nullptr;
  BitFields bitFields_;
};

// A block is one expression that holds everywhere; a constant is an offset into ".debug_loc",
// where each entry has its own address range. A reference is accepted as such an offset too, taken
// as it stands without the reference base. Null means no location: the attribute is absent, of
// another class, or memory ran out.
DescLocation *ModuleReader::Location(const Value &v) {
  if (v.cls == V_BLOCK) {
    DescLocation *l = NewRecord<DescLocation>(arena_);
    // One byte more than the expression, for a closing zero that `length` does not count.
    auto *expression = static_cast<unsigned char *>(HEAP_Get(arena_, int(v.blockLength + 1)));
    if (!l || !expression)
      return nullptr;
    std::memcpy(expression, v.block, v.blockLength);
    expression[v.blockLength] = 0;
    // The range covers all 32-bit addresses, so a single expression can be looked up in the same
    // way as an entry of a list.
    l->low = 0;
    l->high = 0xFFFFFFFF;
    l->expression = expression;
    l->length = int32_t(v.blockLength);
    return l;
  }
  if (v.cls != V_CONSTANT && !IsReference(v))
    return nullptr;
  ElfCursor list;
  if (!ELF_Section(".debug_loc", &list))
    return nullptr;
  list.Seek(v.number);
  DescLocation *head = nullptr;
  while (!list.AtEnd()) {
    uint32_t low = list.Address(state.addressSize), high = list.Address(state.addressSize);
    // The all-ones address in the file's own width: for two bytes (1 << 16) - 1 = 0xFFFF. Four
    // bytes are handled apart because shifting a 32-bit value by 32 is undefined.
    uint32_t ones = state.addressSize >= 4 ? 0xFFFFFFFF : (1u << (8 * state.addressSize)) - 1;
    // A list ends with a pair of zeros or a pair of all-ones addresses. The overrun test comes
    // after both reads, so a pair cut off by the end of the section makes no record.
    if ((low == 0 && high == 0) || (low == ones && high == ones) || list.Overrun())
      break;
    uint32_t length = list.Half(), available = 0;
    const uint8_t *at = list.Block(length, &available);
    // Only this entry is dropped; the list goes on with the next one.
    if (available != length || length > kMaxBlock)
      continue;
    DescLocation *l = NewRecord<DescLocation>(arena_);
    auto *expression = static_cast<unsigned char *>(HEAP_Get(arena_, int(length + 1)));
    if (!l || !expression)
      break;
    std::memcpy(expression, at, length);
    expression[length] = 0;
    l->low = low;
    l->high = high;
    l->expression = expression;
    l->length = int32_t(length);
    l->next = head; // kept in reverse order of reading
    head = l;
  }
  return head;
}

// Files for the HC08 machine (ELF machine 71) come from sdcc, which counts its frame base from the stack
// pointer plus one (the stack pointer of these processors points below the last byte pushed) and writes
// that as DW_OP_breg15 with the bytes pushed plus one, except where nothing is pushed: there it writes
// DW_OP_reg15 alone, which would put the frame base one byte low. Such an entry is read as DW_OP_breg15 1.
void ModuleReader::AdjustStackFrameBase(DescLocation *list) {
  constexpr uint32_t kMachineHc08 = 71;
  // 0x7F is DW_OP_breg15 and 0x01 its offset. The bytes are static because the location records
  // keep pointing at them; the closing zero is not part of the length 2.
  static const unsigned char kStackPlusOne[] = {0x7F, 0x01, 0};
  if (ELF_Header().machine != kMachineHc08)
    return;
  // Only an expression that is the single byte 0x5F, DW_OP_reg15, is replaced; entries of the same
  // list that already carry an offset keep it.
  for (DescLocation *l = list; l; l = l->next)
    if (l->length == 1 && l->expression && l->expression[0] == 0x5F) {
      l->expression = kStackPlusOne;
      l->length = 2;
    }
}

// `member` chooses which attribute gives the place: the offset within a structure or the
// variable's own location. Children of the entry are left to the caller, which must skip them even
// when null comes back.
DescVariable *ModuleReader::Variable(const Entry &e, bool member) {
  DescVariable *v = NewRecord<DescVariable>(arena_);
  if (!v)
    return nullptr;
  v->name = Name(e, "");
  v->type = TypeOf(e.type, state.undefinedType);
  v->location = Location(member ? e.memberLocation : e.location);
  v->bitSize = uint8_t(Constant(e.bitSize));
  // A bit size of 0 means an ordinary variable. For a bit field, the size and bit offset are
  // passed on to work out its place.
  if (v->bitSize)
    bitFields_.Place(v, Constant(e.size), Constant(e.bitOffset));
  return v;
}

// Entries do not tell their length, so skipping means reading each one and descending into those
// with children. `depth` is that of the children, not of their parent.
void ModuleReader::SkipChildren(int depth) {
  if (Deep(depth))
    return;
  Entry child;
  while (ReadEntry(c_, table_, base_, child))
    if (child.children)
      SkipChildren(depth + 1);
}

DescProcedure *ModuleReader::Procedure(Entry &e, int depth) {
  DescProcedure *p = NewRecord<DescProcedure>(arena_);
  // Even without a record the children have to be consumed, or the caller would read them as
  // entries of its own level.
  if (!p) {
    if (e.children)
      SkipChildren(depth + 1);
    return nullptr;
  }
  p->name = Name(e, "");
  p->low = e.low.cls == V_ADDRESS ? e.low.number : 0;
  p->high = e.high.cls == V_ADDRESS ? e.high.number : 0;
  p->prototyped = e.prototyped.cls == V_FLAG ? int32_t(e.prototyped.number) : 0;
  p->returnAddress = Location(e.returnAddress);
  p->frameBase = Location(e.frameBase);
  AdjustStackFrameBase(p->frameBase);
  uint32_t convention = Constant(e.convention);
  // An absent convention reads as 0 and counts as normal, as does every value other than 3
  // (DW_CC_nocall) and 64 (DW_CC_lo_user).
  p->callingConvention = convention == 3 ? C_NOT_CALLABLE : convention == 64 ? C_VENDOR : C_NORMAL;
  // No type on a procedure means it returns nothing, hence void; a variable without a type gets
  // the undefined type instead.
  p->resultType = TypeOf(e.type, state.voidType);
  if (!e.children || Deep(depth + 1))
    return p;
  // `lastLocal` is handed to Block by reference, so locals of nested blocks are appended to the
  // same list in the order in which they are read.
  DescVariable *lastParameter = nullptr, *lastLocal = nullptr;
  Entry child;
  while (ReadEntry(c_, table_, base_, child)) {
    if (child.tag == TAG_PARAMETER || child.tag == TAG_VARIABLE) {
      if (DescVariable *v = Variable(child, false)) {
        if (child.tag == TAG_PARAMETER)
          Append(p->parameters, lastParameter, v);
        else
          Append(p->locals, lastLocal, v);
      }
      if (child.children)
        SkipChildren(depth + 2);
    } else if (child.tag == TAG_UNSPECIFIED_PARAMETERS) {
      if (child.children)
        SkipChildren(depth + 2);
    } else if (child.tag == TAG_LEXICAL_BLOCK) {
      Block(child, p, lastLocal, nullptr, depth + 1);
    } else {
      // Types declared inside the procedure get their records here. Any tag ReadType does not
      // know, a nested subprogram among them, is skipped there with its children.
      ReadType(child, depth + 1);
    }
  }
  return p;
}

// A lexical block's locals join the procedure's, each with the block it is seen in; blocks nest. A block
// without an address range is seen wherever the one around it is. sdcc leaves out the end of a block that
// ends where a block nested in it ends (the two share the label): such a block runs from its start to the
// end of the last block nested in it, so that its locals hide none before it begins nor after it ends.
// Answers the block's end (0 when it has no record).
uint32_t ModuleReader::Block(const Entry &e, DescProcedure *p, DescVariable *&lastLocal, DescBlock *outer,
                             int depth) {
  DescBlock *b = NewRecord<DescBlock>(arena_);
  bool hasLow = e.low.cls == V_ADDRESS, startOnly = hasLow && e.high.cls != V_ADDRESS;
  if (b) {
    b->outer = outer;
    b->depth = outer ? outer->depth + 1 : 1;
    bool ranged = hasLow && e.high.cls == V_ADDRESS;
    // Without a start of its own the block takes that of the enclosing block, or of the procedure
    // for an outermost one. The end is filled the same way, which for a block with only a start is
    // provisional until its children are read.
    b->low = hasLow ? e.low.number : outer ? outer->low : p->low;
    b->high = ranged ? e.high.number : outer ? outer->high : p->high;
  }
  if (!e.children || Deep(depth + 1))
    return b ? b->high : 0;
  uint32_t nestedEnd = 0;
  Entry child;
  while (ReadEntry(c_, table_, base_, child)) {
    if (child.tag == TAG_VARIABLE) {
      if (DescVariable *v = Variable(child, false)) {
        // Null when the block has no record; the variable then looks like a local of the procedure
        // itself.
        v->block = b;
        Append(p->locals, lastLocal, v);
      }
      if (child.children)
        SkipChildren(depth + 2);
    } else if (child.tag == TAG_LEXICAL_BLOCK) {
      // If this block got no record, nested ones are hung on the enclosing block, so the chain of
      // outer blocks has no gap.
      nestedEnd = std::max(nestedEnd, Block(child, p, lastLocal, b ? b : outer, depth + 1));
    } else {
      ReadType(child, depth + 1);
    }
  }
  // For a block starting at 0x110 inside 0x100 to 0x180, with nested blocks ending at 0x130 and
  // 0x140, the end becomes 0x140. Without nested blocks `nestedEnd` is 0 and the inherited end
  // stays. The corrected end is also what the enclosing block gets as answer.
  if (b && startOnly && nestedEnd > b->low && nestedEnd < b->high)
    b->high = nestedEnd;
  return b ? b->high : 0;
}

// Fills the record of one type entry and consumes its children. The meaning of `word`, `second`
// and `referenced` depends on the kind: an array keeps dimensions and element type there, a
// structure its members and functions.
void ModuleReader::ReadType(Entry &e, int depth) {
  if (Deep(depth))
    return;
  // Cases that leave the switch by `break` have not touched the children and need this; cases that
  // read the children themselves return directly, since a second skip would swallow the siblings
  // that follow.
  auto skipRest = [&] {
    if (e.children)
      SkipChildren(depth + 1);
  };
  DescType *t = nullptr;
  switch (e.tag) {
  case TAG_BASE_TYPE: {
    static constexpr int32_t kEncodings[] = {TE_NONE,        TE_ADDRESS,  TE_BOOLEAN,
                                             TE_COMPLEX,     TE_FLOAT,    TE_SIGNED,
                                             TE_SIGNED_CHAR, TE_UNSIGNED, TE_UNSIGNED_CHAR};
    if (!(t = TypeRecord(e.offset)))
      break;
    uint32_t encoding = Constant(e.encoding);
    t->kind = TK_BASE;
    t->name = Name(e, "");
    t->size = int32_t(Constant(e.size));
    // Indexed by the DWARF encoding, 1 to 8. An absent one reads as 0 and a larger one is cut off
    // by the test; both give TE_NONE.
    t->word = encoding < 9 ? kEncodings[encoding] : TE_NONE;
    // An assembler's data have no sign; objects of older assemblers called their words and longs "int" and
    // "long", signed.
    if (m_->language == 1 && (t->word == TE_SIGNED || t->word == TE_SIGNED_CHAR))
      t->word = t->word == TE_SIGNED ? TE_UNSIGNED : TE_UNSIGNED_CHAR;
    break;
  }
  case TAG_POINTER:
  case TAG_REFERENCE:
  case TAG_CONST:
  case TAG_VOLATILE: {
    if (!(t = TypeRecord(e.offset)))
      break;
    t->kind = e.tag == TAG_POINTER     ? TK_POINTER
              : e.tag == TAG_REFERENCE ? TK_REFERENCE
              : e.tag == TAG_CONST     ? TK_CONST
                                       : TK_VOLATILE;
    t->name = Name(e, e.tag == TAG_POINTER     ? "pointer"
                      : e.tag == TAG_REFERENCE ? "reference"
                      : e.tag == TAG_CONST     ? "const"
                                               : "volatile");
    t->size = int32_t(Constant(e.size));
    // A missing target stays null here, while a typedef without one refers to the undefined type.
    t->referenced = TypeOf(e.type, nullptr);
    break;
  }
  case TAG_TYPEDEF:
    if (!(t = TypeRecord(e.offset)))
      break;
    t->kind = TK_ALIAS;
    t->name = Name(e, "");
    t->size = 0;
    t->referenced = TypeOf(e.type, state.undefinedType);
    break;
  case TAG_ARRAY: {
    if (!(t = TypeRecord(e.offset)))
      break;
    t->kind = TK_ARRAY;
    t->name = "array";
    t->size = int32_t(Constant(e.size));
    // The stride is given in bits and kept as a negative number of bytes, to tell it from a total
    // size: 16 bits become -2. It replaces the byte size when both are present.
    if (IsConstant(e.stride))
      t->size = -int32_t(e.stride.number / 8);
    t->second = reinterpret_cast<intptr_t>(TypeOf(e.type, state.undefinedType));
    if (!e.children || Deep(depth + 1))
      return;
    DescDimension *first = nullptr, *last = nullptr;
    Entry child;
    while (ReadEntry(c_, table_, base_, child)) {
      if (child.tag == TAG_SUBRANGE) {
        if (DescDimension *d = NewRecord<DescDimension>(arena_)) {
          // Both bounds are inclusive values as DWARF gives them, so ten elements counted from
          // zero read as 0 and 9. An absent bound reads as 0.
          d->lower = Bound(child.lowerBound);
          d->upper = Bound(child.upperBound);
          Append(first, last, d);
        }
        if (child.children)
          SkipChildren(depth + 2);
      } else if (child.tag == TAG_ENUMERATION) {
        // An enumeration inside an array gets its type record, so that references to it resolve,
        // but adds no dimension.
        ReadType(child, depth + 1);
      } else if (child.children) {
        SkipChildren(depth + 2);
      }
    }
    t->word = reinterpret_cast<intptr_t>(first);
    return;
  }
  case TAG_STRUCTURE:
  case TAG_UNION:
  case TAG_CLASS: {
    if (!(t = TypeRecord(e.offset)))
      break;
    t->kind = e.tag == TAG_STRUCTURE ? TK_STRUCT : e.tag == TAG_UNION ? TK_UNION : TK_CLASS;
    t->name = Name(e, "struct");
    t->size = int32_t(Constant(e.size));
    if (!e.children || Deep(depth + 1))
      return;
    DescVariable *members = nullptr, *lastMember = nullptr;
    DescProcedure *functions = nullptr, *lastFunction = nullptr;
    Entry child;
    while (ReadEntry(c_, table_, base_, child)) {
      // A base class is listed among the members, in the order of the entries, with its offset
      // taken from the same attribute as a member's.
      if (child.tag == TAG_MEMBER || child.tag == TAG_INHERITANCE) {
        if (DescVariable *v = Variable(child, true))
          Append(members, lastMember, v);
        if (child.children)
          SkipChildren(depth + 2);
      } else if (child.tag == TAG_SUBPROGRAM) {
        // Member functions hang on the type and are not added to the module's procedures.
        // Procedure reads the children of the entry itself, so nothing is skipped here.
        if (DescProcedure *p = Procedure(child, depth + 1))
          Append(functions, lastFunction, p);
      } else {
        ReadType(child, depth + 1);
      }
    }
    // `referenced` holds the first member function here, whereas a pointer or typedef keeps its
    // target type in it: test `kind` before following it.
    t->word = reinterpret_cast<intptr_t>(members);
    t->referenced = functions;
    return;
  }
  case TAG_ENUMERATION: {
    if (!(t = TypeRecord(e.offset)))
      break;
    t->kind = TK_ENUM;
    t->name = Name(e, "undefined");
    t->size = int32_t(Constant(e.size));
    if (!e.children || Deep(depth + 1))
      return;
    DescEnumerator *first = nullptr, *last = nullptr;
    Entry child;
    while (ReadEntry(c_, table_, base_, child)) {
      if (child.tag == TAG_ENUMERATOR) {
        if (DescEnumerator *en = NewRecord<DescEnumerator>(arena_)) {
          en->name = Name(child, "", "enum");
          // The 32 bits are taken as signed: -1 comes out right both from a signed form and from
          // an unsigned 0xFFFFFFFF.
          en->value = int32_t(Constant(child.constValue));
          Append(first, last, en);
        }
      }
      if (child.children)
        SkipChildren(depth + 2);
    }
    t->word = reinterpret_cast<intptr_t>(first);
    return;
  }
  case TAG_SUBROUTINE_TYPE: {
    if (!(t = TypeRecord(e.offset)))
      break;
    t->kind = TK_FUNCTION;
    t->name = Name(e, "function");
    t->size = int32_t(Constant(e.size));
    // For a function type `second` is the prototyped flag, not a pointer as for an array; 0 when
    // the attribute is absent.
    t->second = e.prototyped.cls == V_FLAG ? e.prototyped.number : 0;
    t->referenced = TypeOf(e.type, state.voidType);
    if (!e.children || Deep(depth + 1))
      return;
    DescVariable *first = nullptr, *last = nullptr;
    Entry child;
    while (ReadEntry(c_, table_, base_, child)) {
      if (child.tag == TAG_PARAMETER) {
        if (DescVariable *v = Variable(child, false))
          Append(first, last, v);
        if (child.children)
          SkipChildren(depth + 2);
      } else if (child.tag == TAG_UNSPECIFIED_PARAMETERS) {
        if (child.children)
          SkipChildren(depth + 2);
      } else {
        ReadType(child, depth + 1);
      }
    }
    t->word = reinterpret_cast<intptr_t>(first);
    return;
  }
  default:
    break;
  }
  skipRest();
}

// Walks the children of the unit's entry until the null entry that closes them or the end of the
// unit. Run it once per reader: it consumes the cursor, and the closing steps expect complete
// lists.
void ModuleReader::ReadEntries() {
  Entry e;
  while (ReadEntry(c_, table_, base_, e)) {
    switch (e.tag) {
    case TAG_LABEL: {
      if (DescProcedure *label = NewRecord<DescProcedure>(arena_)) {
        label->name = Name(e, "");
        label->low = e.low.cls == V_ADDRESS ? e.low.number : 0;
        // Address 0 may be a real place, so the flag, not a nonzero `low`, tells that the label
        // has an address.
        if (e.low.cls == V_ADDRESS)
          label->flags |= PROC_PLACED_LABEL;
        bool hasEnd = e.high.cls == V_ADDRESS;
        label->high = hasEnd ? e.high.number : 0;
        label->resultType = state.undefinedType;
        labels_.Insert(label, hasEnd);
      }
      if (e.children)
        SkipChildren(1);
      break;
    }
    case TAG_SUBPROGRAM:
      if (DescProcedure *p = Procedure(e, 0))
        Append(procedures_, lastProcedure_, p);
      break;
    case TAG_VARIABLE:
      if (DescVariable *v = Variable(e, false))
        Append(m_->variables, lastVariable_, v);
      if (e.children)
        SkipChildren(1);
      break;
    default:
      ReadType(e, 0);
      break;
    }
  }
  // Joined only now, when all procedures of the unit are known; labels and procedures may come in
  // any order among the entries.
  m_->procedures = labels_.Join(procedures_);
  bitFields_.Finish();
}

// ---- Line programs ----

// Walks the module's line program: `files` gets the names of its file table (and of DW_LNE_define_file) as
// they are read, `row` the file number, address, line and column of each row. False when the module has no
// line program; `opcodeBase` is the program's, and `damaged` is set for a line range of 0, which ends it.
template <typename Row>
bool WalkLineProgram(const DescModule *m, std::vector<std::string_view> &files, uint32_t &opcodeBase,
                     bool &damaged, Row row) {
  ElfCursor section;
  opcodeBase = 0;
  // The offset is checked against the section before it is used, as it comes straight from the
  // unit's entry.
  if (m->lineOffset == kNoLines || !ELF_Section(".debug_line", &section) || m->lineOffset >= section.Size())
    return false;
  section.Seek(m->lineOffset);
  uint32_t length = section.Word();
  // The length does not count its own four bytes, so a length of 60 gives a cursor over 64. The
  // sum is made in 64 bits and capped, because near 0xFFFFFFFF it would wrap to a tiny program.
  ElfCursor c = section.Sub(m->lineOffset, uint32_t(std::min<uint64_t>(uint64_t(length) + 4, UINT32_MAX)));
  c.Seek(4);
  c.Half(); // version
  // Read past but not used: the opcodes are taken to start right behind the file table.
  c.Word(); // header length
  uint32_t minLength = c.Byte();
  bool defaultStatement = c.Byte() != 0;
  // A signed byte: 0xFB means -5, which lets a special opcode step back in the source.
  int32_t lineBase = int8_t(c.Byte());
  uint32_t lineRange = c.Byte();
  opcodeBase = c.Byte();
  // The line range is a divisor for special opcodes and for opcode 8, so the walk stops before any
  // opcode is read.
  if (lineRange == 0) {
    damaged = true;
    return true;
  }
  // Normally there is one count less than the opcode base; a base below 10 is itself taken as the
  // number of counts. A base of 10 and a base of 9 thus both give nine, one for each of the
  // opcodes 1 to 9.
  std::vector<uint32_t> operandCounts(opcodeBase >= 10 ? opcodeBase - 1 : opcodeBase);
  for (uint32_t &count : operandCounts)
    count = c.Byte();
  // The include directories are only read past, up to the empty name that ends them.
  while (!c.AtEnd() && !c.String(kMaxName).empty()) {
  }
  // A name is followed by three LEB128 numbers, which are dropped. The empty name that ends the
  // table has none, so nothing more may be read after it.
  auto readFile = [&] {
    std::string_view name = c.String(kMaxName);
    if (!name.empty())
      c.ULeb(), c.ULeb(), c.ULeb();
    return name;
  };
  while (!c.AtEnd()) {
    std::string_view name = readFile();
    if (name.empty())
      break;
    files.push_back(name);
  }

  // A base of 9 or less changes three things: opcodes 1 to 9 are standard whatever the base says,
  // rows are reported only while the statement flag is set, and each standard opcode reports a
  // row, not just opcode 1.
  bool oldProducer = opcodeBase <= 9;
  uint32_t address = 0, file = 1, column = 0;
  int32_t line = 1;
  bool statement = defaultStatement;
  auto reset = [&] { address = 0, file = 1, line = 1, column = 0, statement = defaultStatement; };
  auto addRow = [&] {
    if (!oldProducer || statement)
      row(file, address, line, column);
  };
  while (!c.AtEnd()) {
    uint32_t opcode = c.Byte();
    // With a base of 13, opcodes 10 to 12 fall through to the branch that skips their operands;
    // with a base of 9, opcode 9 is still standard and not special.
    bool standard = opcode >= 1 && opcode <= 9 && (opcode < opcodeBase || oldProducer);
    if (opcode == 0) {
      uint32_t size = c.ULeb();
      uint32_t start = c.Pos();
      uint32_t sub = c.Byte();
      if (sub == 1) {
        // The end of a sequence puts the registers back to their starting values and reports no
        // row.
        reset();
      } else if (sub == 2) {
        // A module without an address size takes the width from the instruction: its size counts
        // the sub-opcode, so 5 means a four-byte address. More than four bytes are not asked for.
        address =
            c.Address(m->addressSize ? m->addressSize : int(std::min<uint32_t>(size ? size - 1 : 0, 4)));
      } else if (sub == 3) {
        // The name takes the next free file number, behind those of the header's table.
        files.push_back(readFile());
      }
      // The cursor goes to the end the instruction declares, however much was read, so unknown
      // sub-opcodes are stepped over. The target is capped at the end of the program.
      c.Seek(uint32_t(std::min<uint64_t>(uint64_t(start) + size, c.Size())));
      if (size == 0)
        c.Seek(start);
    } else if (standard) {
      switch (opcode) {
      case 1:
        break;
      case 2:
        address += c.ULeb() * minLength;
        break;
      case 3:
        line += c.SLeb();
        break;
      case 4:
        file = c.ULeb();
        break;
      case 5:
        column = c.ULeb();
        break;
      case 6:
        statement = !statement;
        break;
      case 7:
        break;
      case 8:
        // Advances the address as special opcode 255 would, but leaves the line alone and adds no
        // row of its own. With base 10, range 14 and a minimum length of 1 that is 245 / 14 = 17.
        address += (255 - opcodeBase) / lineRange * minLength;
        break;
      case 9:
        // This operand is a plain two-byte advance and is not scaled by the minimum instruction
        // length.
        address += c.Half();
        break;
      }
      if (opcode == 1 || (oldProducer && opcode >= 2))
        addRow();
    } else if (opcode < opcodeBase) {
      // An opcode this reader does not know is passed by reading as many LEB128 operands as the
      // header announces; the table starts with opcode 1, hence the index one lower.
      uint32_t count = opcode - 1 < operandCounts.size() ? operandCounts[opcode - 1] : 0;
      for (uint32_t i = 0; i < count; ++i)
        c.ULeb();
    } else {
      // One byte moves both registers. With base 10, range 14, line base -5 and minimum length 1,
      // opcode 75 gives 65: the address grows by 65 / 14 = 4 and the line by -5 + 65 % 14 = 4.
      uint32_t adjusted = opcode - opcodeBase;
      address += adjusted / lineRange * minLength;
      line += lineBase + int32_t(adjusted % lineRange);
      addRow();
    }
  }
  return true;
}

// Reads the module's line program; answers its opcode base (0 without one).
uint32_t ReadLineProgram(DescModule *m) {
  mem_desc *arena = m->arena;
  const char *listing = nullptr;
  // For an assembler module all rows are credited to the module's own source, directory and name
  // joined, whatever file number the program gives.
  if (m->language == 1) {
    std::string name = *m->directory ? std::string(m->directory) + "/" + m->name : std::string(m->name);
    listing = CopyText(arena, name);
  }
  LineTableBuilder tables(m, kLineCapacity, true);
  std::vector<std::string_view> files;
  uint32_t opcodeBase = 0;
  bool damaged = false;
  // The names of `files` in the module's arena, made when a row first needs one.
  std::vector<const char *> copies;
  auto nameOf = [&](uint32_t file) -> const char * {
    if (listing)
      return listing;
    // File numbers start at 1. One outside the table gives an empty name: its row is still added,
    // but no file is.
    if (file < 1 || file > files.size())
      return "";
    // The list can grow while the walk runs, through a file defined in the program, so the copies
    // are brought to its size on each use. New places start as null, which marks a name not copied
    // yet.
    copies.resize(files.size());
    if (!copies[file - 1])
      copies[file - 1] = CopyText(arena, files[file - 1]);
    return copies[file - 1];
  };
  auto row = [&](uint32_t file, uint32_t address, int32_t line, uint32_t column) {
    const char *name = nameOf(file);
    if (*name)
      LineTableBuilder::AddFile(m, name, true);
    tables.AddRow(name, address, line, int32_t(column));
  };
  bool read = WalkLineProgram(m, files, opcodeBase, damaged, row);
  if (!read) {
    // A module without a line program still gets one empty table, so `lines` is set whenever
    // memory allows.
    if (DescLineTable *t = NewRecord<DescLineTable>(arena)) {
      t->fileName = "";
      m->lines = t;
    }
    return 0;
  }
  if (damaged) {
    state.error = true;
    return opcodeBase;
  }
  if (m->files)
    ELF_CheckSource(m->files->lineName);
  return opcodeBase;
}

// ---- The frame section ----

void ReadFrames(DescModule *first, mem_desc *arena, int addressSize) {
  ElfCursor c;
  if (!first || !ELF_Section(".debug_frame", &c))
    return;
  FrameEntries *entries = NewRecord<FrameEntries>(arena);
  if (!entries)
    return;
  first->frameEntries = entries;
  std::vector<FrameDescription *> descriptions;
  auto copyRest = [&](ElfCursor &entry, uint32_t *length) -> const uint8_t * {
    *length = entry.Left();
    // Larger pieces than an arena gives are left out (asking for one would stall in the arena's handler).
    auto *copy =
        *length < HEAP_MAX_PIECE ? static_cast<uint8_t *>(HEAP_Get(arena, int(*length + 1))) : nullptr;
    if (!copy) {
      *length = 0;
      return nullptr;
    }
    std::memcpy(copy, entry.Data() + entry.Pos(), *length);
    return copy;
  };
  // Finds the common entry with this section offset, or makes an empty one. A description may thus
  // come before the common entry it names: the record is filled when that entry is reached, and
  // pointers to it stay good.
  auto common = [&](uint32_t key) {
    for (FrameCommon *f = entries->commons; f; f = f->next)
      if (f->key == key)
        return f;
    FrameCommon *f = NewRecord<FrameCommon>(arena);
    if (f) {
      f->key = key;
      f->next = entries->commons;
      entries->commons = f;
    }
    return f;
  };
  // Eight bytes are the least an entry takes: its length and its id.
  while (c.Left() >= 8) {
    uint32_t offset = c.Pos();
    uint32_t length = c.Word();
    if (length < 4)
      break;
    // Each entry gets its own cursor and the main one is moved on at once, so damage inside an
    // entry does not shift the start of the next.
    ElfCursor entry = c.Sub(offset + 4, length);
    c.Skip(length);
    uint32_t id = entry.Word();
    // All ones marks a common entry; in a description the same word is the section offset of its
    // common entry, which is why `offset` serves as the key.
    if (id == 0xFFFFFFFF) {
      FrameCommon *f = common(offset);
      if (!f)
        break;
      entry.Byte();
      entry.String(kMaxName);
      f->codeAlignment = entry.ULeb();
      f->dataAlignment = entry.SLeb();
      f->returnRegister = entry.Byte();
      f->instructions = copyRest(entry, &f->length);
    } else {
      FrameDescription *d = NewRecord<FrameDescription>(arena);
      if (!d)
        break;
      d->common = common(id);
      d->start = entry.Address(addressSize);
      // The second address is a length: start 0x100 and length 0x20 give an end of 0x120, the
      // first address behind the range.
      d->end = d->start + entry.Address(addressSize);
      d->instructions = copyRest(entry, &d->length);
      descriptions.push_back(d);
    }
  }
  // Stable, so descriptions with the same start keep the order of the section.
  std::stable_sort(descriptions.begin(), descriptions.end(),
                   [](const FrameDescription *a, const FrameDescription *b) { return a->start < b->start; });
  // Each one is put at the head of the list, so going backwards leaves the list in ascending order
  // of start.
  for (auto it = descriptions.rbegin(); it != descriptions.rend(); ++it) {
    (*it)->next = entries->descriptions;
    entries->descriptions = *it;
  }
}

} // namespace

// Reads only the first entry of each unit and leaves the rest to D2_Extend, which picks up from
// the offsets and abbreviations stored here. Units already listed stay in `modules` when a later
// one fails and the answer is 0.
int D2_Build(mem_desc *arena, DescModule **modules) {
  state = State();
  state.voidType = NewBaseType(arena, "void", 0, TE_NONE);
  state.undefinedType = NewBaseType(arena, "undefined", 0, TE_NONE);
  *modules = nullptr;
  ElfCursor info;
  if (!ELF_Section(".debug_info", &info))
    return 0;
  DescModule *last = nullptr;
  int firstAddressSize = 0;
  while (info.Pos() < info.Size()) {
    uint32_t unitOffset = info.Pos();
    uint32_t length = info.Word();
    // Computed in 64 bits, so a damaged length cannot wrap round to an earlier unit and keep the
    // loop going for ever.
    uint64_t next = uint64_t(unitOffset) + 4 + length;
    DescModule *m = NewRecord<DescModule>(arena);
    if (!m)
      break;
    m->arena = HEAP_Create(nullptr, 0, 0);
    m->name = m->reserved = m->directory = "";
    m->unitOffset = unitOffset;
    m->lineOffset = kNoLines;
    // Listed before its contents are checked, so a failing unit is still there as the last module.
    Append(*modules, last, m);
    ElfCursor unit = info.Sub(unitOffset, uint32_t(std::min<uint64_t>(length + 4ull, UINT32_MAX)));
    unit.Seek(4);
    unit.Half();
    uint32_t abbrevOffset = unit.Word();
    // Addresses are held in 32 bits, so a larger size is cut to 4.
    state.addressSize = std::min<int>(unit.Byte(), 4);
    m->addressSize = uint8_t(state.addressSize);
    if (m == *modules)
      firstAddressSize = state.addressSize;
    if (!m->arena) {
      state.error = true;
      break;
    }
    m->abbreviations = ReadAbbreviations(m->arena, abbrevOffset);
    Entry e;
    // A unit without children is whole: sdcc writes one for a file that declares nothing of its own.
    if (!ReadEntry(unit, static_cast<AbbrevTable *>(m->abbreviations), unitOffset, e) ||
        e.tag != TAG_COMPILE_UNIT) {
      state.error = true;
      break;
    }
    if (e.name.cls == V_STRING)
      m->name = CopyText(m->arena, e.name.text);
    if (e.directory.cls == V_STRING)
      m->directory = CopyText(m->arena, e.directory.text);
    if (IsConstant(e.lines))
      m->lineOffset = e.lines.number;
    m->low = e.low.cls == V_ADDRESS ? e.low.number : 0;
    m->high = e.high.cls == V_ADDRESS ? e.high.number : 0;
    m->rangeKnown = e.low.cls == V_ADDRESS && e.high.cls == V_ADDRESS;
    m->language = LanguageOf(Constant(e.language));
    // The cursor now stands behind the unit's own entry, on its first child; later walks of the
    // unit start from this offset.
    m->entryOffset = unitOffset + unit.Pos();
    if (next > info.Size()) // the unit's length runs past the section
      state.error = true;
    // Tested before the seek, whose 32-bit argument could not hold every value of `next`.
    if (next >= info.Size())
      break;
    info.Seek(uint32_t(next));
  }
  // Also reached after a damaged unit, so frame entries are there for the modules that were
  // listed.
  ReadFrames(*modules, arena, firstAddressSize);
  return state.error ? 0 : 1;
}

void D2_DescribedNames(const DescModule *modules, std::unordered_set<std::string> &names,
                       std::unordered_set<uint32_t> &starts) {
  // Entries nested deeper than this come from a damaged unit.
  constexpr int kMostDepth = 64;
  // ReadEntry works on the shared state, so this walk borrows it and puts it back at the end; that
  // also keeps the two shared types D2_Build made.
  const State saved = state;
  ElfCursor info;
  for (const DescModule *m = modules; m && ELF_Section(".debug_info", &info); m = m->next) {
    if (m->unitOffset >= info.Size() || !m->abbreviations || m->entryOffset < m->unitOffset)
      continue;
    // Cleared for each module: a damaged unit ends only its own walk, and the names found in it so
    // far are kept.
    state.error = false;
    state.addressSize = m->addressSize;
    info.Seek(m->unitOffset);
    uint32_t length = info.Word();
    ElfCursor unit = info.Sub(m->unitOffset, uint32_t(std::min<uint64_t>(length + 4ull, UINT32_MAX)));
    unit.Seek(m->entryOffset - m->unitOffset);
    const auto *table = static_cast<const AbbrevTable *>(m->abbreviations);
    Entry e;
    // A flat walk with a counter in place of recursion: an entry with children goes one level
    // down, a null entry one level up. Depth 0 means that the list of the unit's own children has
    // been closed.
    for (int depth = 1; depth > 0 && depth <= kMostDepth && !unit.AtEnd() && !state.error;) {
      if (!ReadEntry(unit, table, m->unitOffset, e)) {
        --depth;
        continue;
      }
      // Only direct children of the unit count, so locals, parameters and members give no names.
      if (depth == 1 && (e.tag == TAG_SUBPROGRAM || e.tag == TAG_VARIABLE || e.tag == TAG_LABEL)) {
        if (e.name.cls == V_STRING)
          names.emplace(e.name.text);
        if (e.tag != TAG_VARIABLE && e.low.cls == V_ADDRESS)
          starts.insert(e.low.number);
      }
      if (e.children)
        ++depth;
    }
  }
  state = saved;
}

uint32_t D2_RowsOutsideCode(DescModule *modules, const std::vector<std::pair<uint32_t, uint32_t>> &code,
                            const DescModule **first, uint32_t *address) {
  // `first` and `address` are written for the first row found outside, and stay untouched when the
  // answer is 0.
  uint32_t outside = 0;
  for (DescModule *m = modules; m; m = m->next) {
    std::vector<std::pair<uint32_t, uint32_t>> own{{m->low, m->high}};
    // A module with a known range is held to that range alone; the others are compared with all of
    // `code`, and are passed over when that is empty.
    const auto &ranges = m->rangeKnown ? own : code;
    if (ranges.empty())
      continue;
    std::vector<std::string_view> files;
    uint32_t opcodeBase = 0;
    bool damaged = false;
    WalkLineProgram(m, files, opcodeBase, damaged, [&](uint32_t, uint32_t at, int32_t, uint32_t) {
      // A row at the end of a range marks where its last instruction ends.
      for (const auto &[low, high] : ranges)
        if (at >= low && at <= high)
          return;
      if (outside++ == 0) {
        *first = m;
        *address = at;
      }
    });
  }
  return outside;
}

// Reads the lines first and then the entries into the module's own arena. It needs the offsets and
// abbreviations D2_Build stored, and the same file still open to the section reader.
int D2_Extend(DescModule *m) {
  if (!m)
    return 0;
  // Set before anything is read, so a module whose reading fails is marked as read too.
  m->flags |= MOD_READ;
  state.error = false;
  state.addressSize = m->addressSize;
  uint32_t opcodeBase = ReadLineProgram(m);
  ElfCursor info;
  if (!ELF_Section(".debug_info", &info) || m->unitOffset >= info.Size())
    return 0;
  info.Seek(m->unitOffset);
  uint32_t length = info.Word();
  ElfCursor unit = info.Sub(m->unitOffset, uint32_t(std::min<uint64_t>(length + 4ull, UINT32_MAX)));
  unit.Seek(m->entryOffset - m->unitOffset);
  // The line program also tells how references are written. From base 10 on they count from the
  // unit: 0x1C in a unit at 0x200 becomes 0x21C. With a smaller base, or 0 for a module without a
  // line program, they are taken as section offsets already.
  state.referenceBase = opcodeBase >= 10 ? m->unitOffset : 0;
  ModuleReader reader(m, unit, m->unitOffset);
  reader.ReadEntries();
  return state.error ? 0 : 1;
}
