// The reader of the debug types of the startup data variable.
#include "dwarftypes.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include "dwarfcursor.h"
#include "elfreader.h"
#include "phases.h"

namespace {

constexpr size_t kCacheBuckets = 29;
// Type trees nest no deeper than this; deeper information counts as damaged.
constexpr int kMaxDepth = 64;
constexpr uint32_t kPointerSize = 4;

// DWARF 1.1 tags, attributes (name part) and forms.
constexpr uint16_t kTag1GlobalVariable = 7;
constexpr uint16_t kTag1Member = 0x0D;
constexpr uint16_t kTag1Structure = 0x13;
constexpr uint16_t kTag1SubroutineType = 0x15;
constexpr uint16_t kAt1Sibling = 0x10;
constexpr uint16_t kAt1Location = 0x20;
constexpr uint16_t kAt1Name = 0x30;
constexpr uint16_t kAt1FundType = 0x50;
constexpr uint16_t kAt1ModFundType = 0x60;
constexpr uint16_t kAt1UserDefType = 0x70;
constexpr uint16_t kAt1ModUserDefType = 0x80;
constexpr uint16_t kAt1ByteSize = 0xB0;

// DWARF 2 tags and attributes.
constexpr uint64_t kTagCompileUnit = 0x11;
constexpr uint64_t kTagVariable = 0x34;
constexpr uint64_t kTagMember = 0x0D;
constexpr uint64_t kTagPointer = 0x0F;
constexpr uint64_t kTagStructure = 0x13;
constexpr uint64_t kTagBaseType = 0x24;
constexpr uint64_t kAtLocation = 0x02;
constexpr uint64_t kAtName = 0x03;
constexpr uint64_t kAtByteSize = 0x0B;
constexpr uint64_t kAtDataMemberLocation = 0x38;
constexpr uint64_t kAtEncoding = 0x3E;
constexpr uint64_t kAtType = 0x49;

// DWARF 1.1 fundamental-type sizes; 13 is the pointer.
uint32_t FundamentalSize(uint32_t type) {
  if (type >= 1 && type <= 3)
    return 1;
  if (type >= 4 && type <= 6)
    return 2;
  if (type >= 7 && type <= 13)
    return 4;
  return 0;
}

using Cursor = DwarfCursor;

struct AttributeSpec {
  uint64_t name;
  uint64_t form;
};

struct Abbreviation {
  uint64_t code = 0;
  uint64_t tag = 0;
  bool hasChildren = false;
  std::vector<AttributeSpec> attributes;
};

struct State {
  std::vector<std::unique_ptr<TypeNode>> nodes;
  TypeNode *root = nullptr;
  bool error = false;
  bool big = true;
  std::string section; // .debug or .debug_info
  std::string strings; // .debug_str, when there is one
  std::vector<ElfRelocation> relocations;
  std::vector<Abbreviation> abbreviations; // sorted by code
  std::array<std::vector<TypeNode *>, kCacheBuckets> cache;
  uint32_t unitOffset = 0;
  size_t unitEnd = 0; // DWARF 2: the end of the unit searched; its type references stay inside it
  // DWARF 2: the type entries being built, outermost first, with their tags, for the cycle check.
  std::vector<std::pair<uint32_t, uint32_t>> building;
  uint32_t visitMark = 0;
};

State state;

Cursor At(size_t pos) {
  Cursor c{reinterpret_cast<const uint8_t *>(state.section.data()), state.section.size(), state.big, pos,
           true};
  if (pos > state.section.size())
    c.ok = false;
  return c;
}

// A reference stored as 0 with a relocation at its place takes the relocation's addend.
uint32_t Relocated(uint32_t value, size_t position) {
  if (value != 0)
    return value;
  auto it = std::lower_bound(state.relocations.begin(), state.relocations.end(), position,
                             [](const ElfRelocation &r, size_t p) { return r.offset < p; });
  return it != state.relocations.end() && it->offset == position ? it->addend : value;
}

TypeNode *NewNode(const std::string &name, uint32_t entryOffset) {
  state.nodes.push_back(std::make_unique<TypeNode>());
  TypeNode *node = state.nodes.back().get();
  node->name = name;
  node->entryOffset = entryOffset;
  return node;
}

TypeNode *Cached(uint32_t offset) {
  for (TypeNode *node : state.cache[offset % kCacheBuckets])
    if (node->entryOffset == offset)
      return node;
  return nullptr;
}

void Cache(TypeNode *node) { state.cache[node->entryOffset % kCacheBuckets].push_back(node); }

void AppendChild(TypeNode *parent, TypeNode *child) {
  TypeNode **link = &parent->firstChild;
  while (*link)
    link = &(*link)->next;
  *link = child;
}

// ---- DWARF 1.1 ----

// The value of a DWARF 1.1 location expression: the last operand read.
uint32_t Location1(Cursor block) {
  uint32_t value = 0;
  while (block.Has(1)) {
    uint8_t op = block.U8();
    if (op >= 1 && op <= 4)
      value = block.U32();
    else if (op != 7)
      break;
  }
  return value;
}

struct Attributes1 {
  bool hasName = false;
  std::string name;
  uint32_t location = 0;
  bool hasLocation = false;
  uint32_t byteSize = 0;
  uint32_t fundamentalType = 0;
  bool hasFundamental = false;
  bool pointer = false; // a modified type: the size of a pointer
  uint32_t typeReference = 0;
  uint32_t sibling = 0;
};

// Reads the attributes of one DWARF 1.1 entry up to `end`; false on a bad form or a read past the end.
bool ReadAttributes1(Cursor &c, size_t end, Attributes1 &out, bool wantUserType) {
  while (c.ok && c.pos < end) {
    uint16_t code = c.U16();
    uint16_t name = code & 0xFFF0, form = code & 0xF;
    size_t valueAt = c.pos;
    switch (form) {
    case 1:   // address
    case 2: { // reference
      uint32_t v = c.U32();
      if (form == 2)
        v = Relocated(v, valueAt);
      if (name == kAt1UserDefType && wantUserType)
        out.typeReference = v;
      if (name == kAt1Sibling)
        out.sibling = v;
      break;
    }
    case 3:   // block with a 2-byte length
    case 4: { // block with a 4-byte length
      uint32_t length = form == 3 ? c.U16() : c.U32();
      if (!c.Has(length))
        return false;
      Cursor block = c;
      block.size = c.pos + length;
      if (name == kAt1Location) {
        out.location = Location1(block);
        out.hasLocation = true;
      } else if (name == kAt1ModFundType) {
        out.pointer = true;
      } else if (name == kAt1ModUserDefType) {
        // Modifiers, then the reference in the block's last four bytes.
        out.pointer = true;
        if (length >= 4) {
          Cursor ref = block;
          ref.pos = block.size - 4;
          out.typeReference = Relocated(ref.U32(), block.size - 4);
        }
      }
      c.Skip(length);
      break;
    }
    case 5: {
      uint16_t v = c.U16();
      if (name == kAt1FundType) {
        out.fundamentalType = v;
        out.hasFundamental = true;
      }
      break;
    }
    case 6: {
      uint32_t v = c.U32();
      if (name == kAt1ByteSize)
        out.byteSize = v;
      break;
    }
    case 7:
      c.Skip(8);
      break;
    case 8: {
      std::string s = c.CString();
      if (name == kAt1Name) {
        out.name = s;
        out.hasName = true;
      }
      break;
    }
    default:
      return false;
    }
  }
  return c.ok && c.pos <= end;
}

// The length and tag of the DWARF 1.1 entry at `pos`; length below 8 is a null entry (no tag).
bool Entry1(size_t pos, uint32_t &length, uint16_t &tag) {
  Cursor c = At(pos);
  length = c.U32();
  if (!c.ok || length < 4 || length > state.section.size() - pos)
    return false;
  tag = length >= 8 ? c.U16() : 0;
  return c.ok;
}

TypeNode *BuildType1(uint32_t offset, int depth) {
  if (offset == 0 || offset >= state.section.size())
    return nullptr;
  if (TypeNode *cached = Cached(offset))
    return cached;
  if (depth > kMaxDepth) {
    state.error = true;
    return nullptr;
  }
  uint32_t length;
  uint16_t tag;
  if (!Entry1(offset, length, tag)) {
    state.error = true;
    return nullptr;
  }
  if (length < 8 || (tag != kTag1Structure && tag != kTag1SubroutineType))
    return nullptr;
  Cursor c = At(offset + 6);
  Attributes1 attributes;
  if (!ReadAttributes1(c, offset + length, attributes, false)) {
    state.error = true;
    return nullptr;
  }
  if (tag == kTag1SubroutineType) {
    TypeNode *node = NewNode(attributes.hasName ? attributes.name : "Function Pointer Type", offset);
    node->size = FundamentalSize(13);
    Cache(node);
    return node;
  }

  TypeNode *node = NewNode(attributes.hasName ? attributes.name : "Structure Type Definition", offset);
  node->size = attributes.byteSize;
  Cache(node);
  // The members follow the structure's entry, up to a null entry (or the structure's sibling).
  size_t end = attributes.sibling > offset && attributes.sibling <= state.section.size()
                   ? attributes.sibling
                   : state.section.size();
  for (size_t pos = offset + length; pos < end;) {
    uint32_t memberLength;
    uint16_t memberTag;
    if (!Entry1(pos, memberLength, memberTag)) {
      state.error = true;
      break;
    }
    if (memberLength < 8)
      break;
    if (memberTag == kTag1Member) {
      Cursor m = At(pos + 6);
      Attributes1 member;
      if (!ReadAttributes1(m, pos + memberLength, member, false)) {
        state.error = true;
        break;
      }
      TypeNode *child = NewNode(member.hasName ? member.name : "No name", static_cast<uint32_t>(pos));
      child->offset = member.location;
      if (member.hasFundamental) {
        child->size = FundamentalSize(member.fundamentalType);
        child->encoding = member.fundamentalType;
      } else if (member.pointer) {
        child->size = kPointerSize;
      }
      child->typeReference = member.typeReference;
      AppendChild(node, child);
    }
    pos += memberLength;
  }
  for (TypeNode *child = node->firstChild; child && !state.error; child = child->next)
    if (child->typeReference)
      child->firstChild = BuildType1(child->typeReference, depth + 1);
  return node;
}

void FindVariable1(const std::string &wanted) {
  for (size_t pos = 0; pos + 4 <= state.section.size() && !state.error && !state.root;) {
    uint32_t length;
    uint16_t tag;
    if (!Entry1(pos, length, tag)) {
      state.error = true;
      break;
    }
    if (length >= 8) {
      Cursor c = At(pos + 6);
      Attributes1 attributes;
      if (!ReadAttributes1(c, pos + length, attributes, true)) {
        state.error = true;
        break;
      }
      if (tag == kTag1GlobalVariable && attributes.hasName && attributes.name == wanted) {
        state.root = NewNode(attributes.name, static_cast<uint32_t>(pos));
        state.root->offset = attributes.location;
        state.root->typeReference = attributes.typeReference;
        state.root->firstChild = BuildType1(attributes.typeReference, 0);
      }
    }
    pos += length;
  }
}

// ---- DWARF 2 ----

const Abbreviation *FindAbbreviation(uint64_t code) {
  auto it = std::lower_bound(state.abbreviations.begin(), state.abbreviations.end(), code,
                             [](const Abbreviation &a, uint64_t c) { return a.code < c; });
  return it != state.abbreviations.end() && it->code == code ? &*it : nullptr;
}

bool ReadAbbreviations(const std::string &bytes, uint32_t offset, bool big) {
  Cursor c{reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size(), big, offset,
           offset <= bytes.size()};
  state.abbreviations.clear();
  while (c.ok) {
    Abbreviation a;
    a.code = c.Uleb();
    if (!c.ok)
      return false;
    if (a.code == 0)
      break;
    a.tag = c.Uleb();
    a.hasChildren = c.U8() != 0;
    for (;;) {
      AttributeSpec spec{c.Uleb(), c.Uleb()};
      if (!c.ok)
        return false;
      if (spec.name == 0 && spec.form == 0)
        break;
      a.attributes.push_back(spec);
    }
    state.abbreviations.push_back(std::move(a));
  }
  std::stable_sort(state.abbreviations.begin(), state.abbreviations.end(),
                   [](const Abbreviation &x, const Abbreviation &y) { return x.code < y.code; });
  return c.ok;
}

// The value of a DWARF 2 location expression: the last constant, address or operand read.
uint32_t Location2(Cursor block) {
  uint32_t value = 0;
  while (block.Has(1)) {
    uint8_t op = block.U8();
    switch (op) {
    case 0x03: // addr
    case 0x0C: // const4u
    case 0x0D: // const4s
      value = block.U32();
      break;
    case 0x08: // const1u
    case 0x09: // const1s
      value = block.U8();
      if (op == 0x09)
        value = static_cast<uint32_t>(static_cast<int8_t>(value));
      break;
    case 0x0A: // const2u
    case 0x0B: // const2s
      value = block.U16();
      if (op == 0x0B)
        value = static_cast<uint32_t>(static_cast<int16_t>(value));
      break;
    case 0x0E: // const8u
    case 0x0F: // const8s: the second half is taken
      block.U32();
      value = block.U32();
      break;
    case 0x10: // constu
    case 0x23: // plus_uconst
    case 0x15:
      value = static_cast<uint32_t>(block.Uleb());
      break;
    case 0x11: // consts
      value = static_cast<uint32_t>(block.Sleb());
      break;
    case 0x2F: // skip
    case 0x28: // bra
      block.Skip(2);
      break;
    case 0x90: // regx
    case 0x93: // piece
      block.Uleb();
      break;
    case 0x91: // fbreg
      block.Sleb();
      break;
    case 0x92: // bregx
      block.Uleb();
      block.Sleb();
      break;
    case 0x94: // deref_size
    case 0x95: // xderef_size
      block.Skip(1);
      break;
    default:
      if (op >= 0x70 && op <= 0x8F) // breg0 .. breg31
        block.Sleb();
      break;
    }
  }
  return value;
}

// What one DWARF 2 entry says, as far as the reader needs it.
struct Attributes2 {
  bool hasName = false;
  std::string name;
  bool hasLocation = false;
  uint32_t location = 0;
  uint32_t byteSize = 0;
  uint32_t encoding = 0;
  uint32_t typeReference = 0;
};

// The length of a block value of one of the block forms, read before its bytes; false when the bytes are not
// all there.
bool BlockLength(Cursor &c, uint64_t form, uint64_t &length) {
  length = form == 0x03 ? c.U16() : form == 0x04 ? c.U32() : form == 0x09 ? c.Uleb() : c.U8();
  return c.Has(static_cast<size_t>(std::min<uint64_t>(length, SIZE_MAX)));
}

// Reads one attribute value of a form; captures what `attribute` needs. False on an unknown form.
bool ReadForm2(Cursor &c, uint64_t attribute, uint64_t form, Attributes2 &out, int indirections = 0) {
  uint64_t constant = 0;
  bool isConstant = false, isReference = false;
  size_t valueAt = c.pos;
  switch (form) {
  case 0x01: // addr
    constant = c.U32();
    isConstant = true;
    break;
  case 0x03:   // block2
  case 0x04:   // block4
  case 0x09:   // block
  case 0x0A: { // block1
    uint64_t length = 0;
    if (!BlockLength(c, form, length))
      return false;
    if (attribute == kAtLocation || attribute == kAtDataMemberLocation) {
      Cursor block = c;
      block.size = c.pos + static_cast<size_t>(length);
      out.location = Location2(block);
      out.hasLocation = true;
    }
    c.Skip(length);
    return c.ok;
  }
  case 0x05: // data2
    constant = c.U16();
    isConstant = true;
    break;
  case 0x06: // data4
    constant = c.U32();
    isConstant = true;
    break;
  case 0x07: // data8
    constant = c.Fixed(8);
    isConstant = true;
    break;
  case 0x08: { // string
    std::string s = c.CString();
    if (attribute == kAtName) {
      out.name = s;
      out.hasName = true;
    }
    return c.ok;
  }
  case 0x0B: // data1
  case 0x0C: // flag
    constant = c.U8();
    isConstant = true;
    break;
  case 0x0D: // sdata
    constant = static_cast<uint64_t>(c.Sleb());
    isConstant = true;
    break;
  case 0x0E: { // strp
    uint32_t at = c.U32();
    if (attribute == kAtName && at < state.strings.size()) {
      out.name = state.strings.c_str() + at;
      out.hasName = true;
    }
    return c.ok;
  }
  case 0x0F: // udata
    constant = c.Uleb();
    isConstant = true;
    break;
  case 0x10: // ref_addr: an offset in the section
    constant = Relocated(c.U32(), valueAt);
    isReference = true;
    break;
  case 0x11:   // ref1
  case 0x12:   // ref2
  case 0x13:   // ref4
  case 0x14:   // ref8
  case 0x15: { // ref_udata
    uint64_t v = form == 0x11   ? c.U8()
                 : form == 0x12 ? c.U16()
                 : form == 0x13 ? c.U32()
                 : form == 0x14 ? c.Fixed(8)
                                : c.Uleb();
    if (form == 0x13)
      v = Relocated(static_cast<uint32_t>(v), valueAt);
    constant = v + state.unitOffset;
    isReference = true;
    break;
  }
  case 0x16: { // indirect
    uint64_t actual = c.Uleb();
    if (indirections > 0)
      return false;
    return c.ok && ReadForm2(c, attribute, actual, out, indirections + 1);
  }
  default:
    return false;
  }
  if (!c.ok)
    return false;
  uint32_t v = static_cast<uint32_t>(constant);
  if (attribute == kAtType && isReference)
    out.typeReference = v;
  else if ((attribute == kAtLocation || attribute == kAtDataMemberLocation) && isConstant) {
    out.location = v;
    out.hasLocation = true;
  } else if (attribute == kAtByteSize && isConstant)
    out.byteSize = v;
  else if (attribute == kAtEncoding && isConstant)
    out.encoding = v;
  return true;
}

// Reads the entry at the cursor (its code first); `abbreviation` is null for the end of a sibling list.
bool ReadEntry2(Cursor &c, const Abbreviation *&abbreviation, Attributes2 &out) {
  abbreviation = nullptr;
  uint64_t code = c.Uleb();
  if (!c.ok)
    return false;
  if (code == 0)
    return true;
  abbreviation = FindAbbreviation(code);
  if (!abbreviation)
    return false;
  for (const AttributeSpec &spec : abbreviation->attributes)
    if (!ReadForm2(c, spec.name, spec.form, out))
      return false;
  return true;
}

// The check of whole units only needs to know where each value ends: SkipForm2 moves the cursor exactly as
// ReadForm2 does and fails where it fails, but keeps nothing (no names copied, no locations evaluated).
bool SkipForm2(Cursor &c, uint64_t form, int indirections = 0) {
  switch (form) {
  case 0x01: // addr
  case 0x06: // data4
  case 0x0E: // strp
  case 0x10: // ref_addr
  case 0x13: // ref4
    c.Skip(4);
    break;
  case 0x03:   // block2
  case 0x04:   // block4
  case 0x09:   // block
  case 0x0A: { // block1
    uint64_t length = 0;
    if (!BlockLength(c, form, length))
      return false;
    c.Skip(length);
    break;
  }
  case 0x05: // data2
  case 0x12: // ref2
    c.Skip(2);
    break;
  case 0x07: // data8
  case 0x14: // ref8
    c.Skip(8);
    break;
  case 0x08: // string
    if (!c.SkipString())
      return false;
    break;
  case 0x0B: // data1
  case 0x0C: // flag
  case 0x11: // ref1
    c.Skip(1);
    break;
  case 0x0D: // sdata
    c.Sleb();
    break;
  case 0x0F: // udata
  case 0x15: // ref_udata
    c.Uleb();
    break;
  case 0x16: { // indirect
    uint64_t actual = c.Uleb();
    if (indirections > 0)
      return false;
    return c.ok && SkipForm2(c, actual, indirections + 1);
  }
  default:
    return false;
  }
  return c.ok;
}

// The abbreviations of a unit as the check needs them: each one's code and the place of its forms in one
// list of forms. Both lists keep their room from one unit to the next.
struct FormList {
  uint64_t code;
  uint32_t first;
  uint32_t count;
};
std::vector<FormList> formLists;
std::vector<uint64_t> forms;
// The place in formLists of each low code (codes mostly run 1, 2, 3, ...), the first of equal codes as the
// search finds it; kNoFormList for a code without an abbreviation.
constexpr uint32_t kNoFormList = UINT32_MAX;
constexpr uint64_t kDirectCodes = 256;
std::vector<uint32_t> formListOfCode;

// The bytes of a value of fixed size by its form (addr, data, flag, strp and ref forms of 32-bit DWARF with
// 4-byte addresses); 0 for the forms whose size the value itself tells.
constexpr uint8_t kFixedFormSize[] = {0, 4, 0, 0, 0, 2, 4, 8, 0, 0, 0, 1, 1, 0, 4, 0, 4, 1, 2, 4, 8};
// The forms of names and locations, stepped over in place too.
constexpr uint64_t kFormBlock2 = 0x03;
constexpr uint64_t kFormString = 0x08;

// ReadAbbreviations for the check: the same reading, failing where it fails, into the lists above (sorted by
// code in the same stable way, so that a code defined twice finds the same one).
bool ReadFormLists(const std::string &bytes, uint32_t offset, bool big) {
  Cursor c{reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size(), big, offset,
           offset <= bytes.size()};
  formLists.clear();
  forms.clear();
  while (c.ok) {
    uint64_t code = c.Uleb();
    if (!c.ok)
      return false;
    if (code == 0)
      break;
    c.Uleb(); // tag
    c.U8();   // children
    FormList list{code, static_cast<uint32_t>(forms.size()), 0};
    for (;;) {
      uint64_t name = c.Uleb();
      uint64_t form = c.Uleb();
      if (!c.ok)
        return false;
      if (name == 0 && form == 0)
        break;
      forms.push_back(form);
      ++list.count;
    }
    formLists.push_back(list);
  }
  std::stable_sort(formLists.begin(), formLists.end(),
                   [](const FormList &x, const FormList &y) { return x.code < y.code; });
  formListOfCode.assign(kDirectCodes, kNoFormList);
  for (size_t i = formLists.size(); i-- > 0;)
    if (formLists[i].code < kDirectCodes)
      formListOfCode[formLists[i].code] = static_cast<uint32_t>(i);
  return c.ok;
}

// ReadEntry2 without the attributes' values.
bool SkipEntry2(Cursor &c) {
  uint64_t code = c.Uleb();
  if (!c.ok)
    return false;
  if (code == 0)
    return true;
  const FormList *list;
  if (code < kDirectCodes) {
    uint32_t place = formListOfCode[code];
    if (place == kNoFormList)
      return false;
    list = &formLists[place];
  } else {
    auto found = std::lower_bound(formLists.begin(), formLists.end(), code,
                                  [](const FormList &l, uint64_t wanted) { return l.code < wanted; });
    if (found == formLists.end() || found->code != code)
      return false;
    list = &*found;
  }
  for (uint32_t i = list->first; i < list->first + list->count; ++i) {
    uint64_t form = forms[i];
    size_t fixed = form < std::size(kFixedFormSize) ? kFixedFormSize[form] : 0;
    if (fixed != 0) {
      if (!c.Has(fixed))
        return c.ok = false;
      c.pos += fixed;
    } else if (form == kFormString) {
      if (!c.SkipString())
        return false;
    } else if (form == kFormBlock2) {
      if (!c.Has(2))
        return c.ok = false;
      size_t length = c.big ? size_t{c.data[c.pos]} << 8 | c.data[c.pos + 1]
                            : size_t{c.data[c.pos + 1]} << 8 | c.data[c.pos];
      c.pos += 2;
      if (!c.Has(length))
        return false;
      c.pos += length;
    } else if (!SkipForm2(c, form)) {
      return false;
    }
  }
  return true;
}

// Reads over the children of an entry (to the end of its sibling list).
bool SkipChildren2(Cursor &c, int depth) {
  if (depth > kMaxDepth)
    return false;
  for (;;) {
    const Abbreviation *a;
    Attributes2 ignored;
    if (!ReadEntry2(c, a, ignored))
      return false;
    if (!a)
      return true;
    if (a->hasChildren && !SkipChildren2(c, depth + 1))
      return false;
  }
}

// Whether a reference to `offset` closes a cycle that no real type has: one without both a structure and a
// pointer in it (a pointer to itself, a structure holding itself).
bool DamagedCycle(uint32_t offset) {
  auto at = std::find_if(state.building.begin(), state.building.end(),
                         [offset](const auto &entry) { return entry.first == offset; });
  if (at == state.building.end())
    return false;
  bool structure = false, pointer = false;
  for (; at != state.building.end(); ++at) {
    structure |= at->second == kTagStructure;
    pointer |= at->second == kTagPointer;
  }
  return !(structure && pointer);
}

TypeNode *BuildType2(uint32_t offset, int depth) {
  if (offset == 0)
    return nullptr;
  // A reference outside the unit (or into its header) or a cycle without a type in it is damage.
  constexpr uint32_t kUnitHeaderSize = 11;
  if (offset < state.unitOffset + kUnitHeaderSize || offset >= state.unitEnd || DamagedCycle(offset)) {
    state.error = true;
    return nullptr;
  }
  if (TypeNode *cached = Cached(offset))
    return cached;
  if (depth > kMaxDepth) {
    state.error = true;
    return nullptr;
  }
  Cursor c = At(offset);
  c.size = state.unitEnd;
  const Abbreviation *a;
  Attributes2 attributes;
  if (!ReadEntry2(c, a, attributes) || !a) {
    state.error = true;
    return nullptr;
  }
  struct Building {
    explicit Building(uint32_t offset, uint32_t tag) { state.building.emplace_back(offset, tag); }
    ~Building() { state.building.pop_back(); }
  } building(offset, a->tag);
  TypeNode *node = nullptr;
  switch (a->tag) {
  case kTagPointer:
    node = NewNode(attributes.hasName ? attributes.name : "Pointer Type", offset);
    node->size = attributes.byteSize;
    Cache(node);
    node->firstChild = BuildType2(attributes.typeReference, depth + 1);
    return node;
  case kTagBaseType:
    node = NewNode(attributes.hasName ? attributes.name : "Pointer Type", offset);
    node->size = attributes.byteSize;
    node->encoding = attributes.encoding;
    Cache(node);
    return node;
  case kTagStructure:
    break;
  default:
    return nullptr;
  }

  node = NewNode(attributes.hasName ? attributes.name : "Structure Type Definition", offset);
  node->size = attributes.byteSize;
  Cache(node);
  if (a->hasChildren) {
    for (;;) {
      size_t at = c.pos;
      const Abbreviation *m;
      Attributes2 member;
      if (!ReadEntry2(c, m, member)) {
        state.error = true;
        break;
      }
      if (!m)
        break;
      if (m->tag == kTagMember) {
        TypeNode *child = NewNode(member.hasName ? member.name : "No name", static_cast<uint32_t>(at));
        child->offset = member.location;
        child->size = member.byteSize;
        child->typeReference = member.typeReference;
        AppendChild(node, child);
      }
      if (m->hasChildren && !SkipChildren2(c, depth + 1)) {
        state.error = true;
        break;
      }
    }
  }
  for (TypeNode *child = node->firstChild; child && !state.error; child = child->next)
    if (child->typeReference)
      child->firstChild = BuildType2(child->typeReference, depth + 1);
  return node;
}

// Walks the first compilation unit for the variable. Answers false for a damaged unit header.
bool FindVariable2(const std::string &wanted, const std::string &abbreviations) {
  Cursor c = At(0);
  uint32_t unitLength = c.U32();
  c.U16(); // version
  uint32_t abbreviationOffset = c.U32();
  uint8_t addressSize = c.U8();
  if (!c.ok || addressSize != 4 || !ReadAbbreviations(abbreviations, abbreviationOffset, state.big))
    return false;
  state.unitOffset = 0;
  size_t unitEnd = std::min<uint64_t>(uint64_t{unitLength} + 4, state.section.size());
  c.size = unitEnd;
  state.unitEnd = unitEnd;
  state.building.clear();

  const Abbreviation *a;
  Attributes2 attributes;
  if (!ReadEntry2(c, a, attributes) || !a || a->tag != kTagCompileUnit)
    return false;
  int depth = a->hasChildren ? 1 : 0;
  while (depth > 0 && c.pos < unitEnd && !state.root) {
    Attributes2 entry;
    if (!ReadEntry2(c, a, entry)) {
      state.error = true;
      break;
    }
    if (!a) {
      --depth;
      continue;
    }
    if (a->tag == kTagVariable && entry.hasName && entry.name == wanted) {
      state.root = NewNode(entry.name, 0);
      state.root->offset = entry.location;
      state.root->typeReference = entry.typeReference;
      state.root->firstChild = BuildType2(entry.typeReference, 0);
    }
    if (a->hasChildren && ++depth > kMaxDepth) {
      state.error = true;
      break;
    }
  }
  return true;
}

bool LoadSection(int32_t fileIndex, const InputFile &file, const std::string &name, std::string &out,
                 bool withRelocations) {
  for (size_t i = 0; i < file.sections.size(); ++i) {
    if (file.sections[i].nameText != name)
      continue;
    // Debug information lies in the file; a no-bits section of that name is damage.
    if (file.sections[i].type == ELF_SHT_NOBITS)
      return false;
    std::string wanted = name;
    if (!ELF_SetFilePos(ELF_POS_BY_NAME, 0, 0, &wanted))
      return false;
    out.assign(ELF_SectionLeft(), '\0');
    uint32_t got = 0;
    if (!out.empty() &&
        (!ELF_GetBinBlock(reinterpret_cast<uint8_t *>(out.data()), static_cast<uint32_t>(out.size()), got) ||
         got != out.size()))
      return false;
    if (withRelocations && !ELF_GetSymRelocList(fileIndex, static_cast<uint32_t>(i), 0, file.sections[i].size,
                                                state.relocations))
      return false;
    return true;
  }
  return false;
}

TypeNode *Search(TypeNode *node, const std::string &component) {
  for (; node; node = node->next) {
    if (node->visitMark == state.visitMark)
      continue;
    node->visitMark = state.visitMark;
    if (node->name.compare(0, component.size(), component) == 0)
      return node;
    if (TypeNode *found = Search(node->firstChild, component))
      return found;
  }
  return nullptr;
}

} // namespace

void DWARF_ResetReader() { state = State(); }

void DWARF_FreeReader() { state = State(); }

int32_t DWARF_FindVariable(int32_t fileIndex, const std::string &name) {
  state = State();
  if (!ELF_SetFileNdx(fileIndex)) {
    ELF_ReaderClearError();
    return DWARF_NO_INPUT;
  }
  const InputFile &file = *ELF_Input(fileIndex);
  state.big = file.BigEndian();
  auto has = [&file](const char *section) {
    return std::any_of(file.sections.begin(), file.sections.end(),
                       [section](const ElfSectionHeader &s) { return s.nameText == section; });
  };
  if (has(".debug")) {
    if (!LoadSection(fileIndex, file, ".debug", state.section, true))
      state.error = true;
    else
      FindVariable1(name);
  } else if (has(".debug_info")) {
    std::string abbreviations;
    if (has(".debug_str"))
      LoadSection(fileIndex, file, ".debug_str", state.strings, false);
    if (!LoadSection(fileIndex, file, ".debug_abbrev", abbreviations, false) ||
        !LoadSection(fileIndex, file, ".debug_info", state.section, true)) {
      state.error = true;
    } else if (!FindVariable2(name, abbreviations)) {
      ELF_ReaderClearError();
      return DWARF_MALFORMED;
    }
  } else {
    return DWARF_NOT_FOUND;
  }
  ELF_ReaderClearError();
  if (!state.root)
    return DWARF_NOT_FOUND;
  return state.error ? DWARF_MALFORMED : DWARF_FOUND;
}

bool DWARF_UnitsReadable(int32_t fileIndex) {
  state = State();
  const InputFile *file = ELF_Input(fileIndex);
  auto has = [file](const char *name) {
    return std::any_of(file->sections.begin(), file->sections.end(),
                       [name](const ElfSectionHeader &s) { return s.nameText == name; });
  };
  // Without both sections there is nothing to check here (a missing .debug_abbrev is reported as such).
  if (!file || !has(".debug_info") || !has(".debug_abbrev"))
    return true;
  state.big = file->BigEndian();
  std::string abbreviations;
  bool readable = ELF_SetFileNdx(fileIndex) &&
                  LoadSection(fileIndex, *file, ".debug_info", state.section, false) &&
                  LoadSection(fileIndex, *file, ".debug_abbrev", abbreviations, false);
  constexpr size_t kUnitHeaderSize = 11;
  for (size_t unit = 0; readable && unit < state.section.size();) {
    Cursor c = At(unit);
    uint32_t length = c.U32();
    c.U16(); // version
    uint32_t abbreviationOffset = c.U32();
    c.U8(); // address size
    if (!c.ok || length < kUnitHeaderSize - 4 || uint64_t{unit} + 4 + length > state.section.size() ||
        !ReadFormLists(abbreviations, abbreviationOffset, state.big)) {
      readable = false;
      break;
    }
    state.unitOffset = static_cast<uint32_t>(unit);
    c.size = unit + 4 + length;
    while (readable && c.pos < c.size)
      readable = SkipEntry2(c);
    unit += 4 + size_t{length};
  }
  ELF_ReaderClearError();
  state = State();
  return readable;
}

int32_t DWARF_FieldOffset(const std::string &path, uint32_t &offset, uint32_t &size) {
  if (!state.root)
    return 0;
  ++state.visitMark;
  TypeNode *node = state.root;
  bool found = false;
  for (size_t start = 0; start <= path.size();) {
    size_t dot = path.find('.', start);
    std::string component = path.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
    TypeNode *match = Search(node, component);
    if (!match)
      return 0;
    offset = match->offset;
    size = match->size != 0 || !match->firstChild ? match->size : match->firstChild->size;
    node = match->firstChild;
    found = true;
    if (dot == std::string::npos)
      break;
    start = dot + 1;
  }
  return found ? 1 : 0;
}

const TypeNode *DWARF_Root() { return state.root; }
