// Item values and locations: location lists and expressions evaluated in a call frame, values of a type
// read from and written to the target (most significant byte first), display texts and their parsing.
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "debugger/base/cpu.h"
#include "debugger/base/symbols.h"
#include "debugger/base/symtypes.h"
#include "debugger/base/target.h"

namespace {

enum { LOC_NONE = 0, LOC_ADDRESS = 1, LOC_REGISTER = 2 };
constexpr int kStackDepth = 16;
constexpr int kReadMode = 2;

bool TargetOk(int answer) { return answer == 1 || answer == -257; }

// One location expression; every operand read is checked against the end of its block.
class Evaluator {
public:
  Evaluator(Target *target, CallFrame *frame, const DescLocation *frameBase)
      : target_(target), frame_(frame), frameBase_(frameBase) {}

  // The result kind (LOC_NONE when the expression gives no location) and the top of the stack.
  int Run(const DescLocation *location, bool pushBase, int32_t base, int32_t *value, int depth = 0) {
    if (!location || !location->expression || location->length <= 0 || depth > 4)
      return LOC_NONE;
    code_ = location->expression;
    end_ = code_ + location->length;
    size_ = 0;
    if (pushBase && !Push(base))
      return LOC_NONE;
    int kind = LOC_NONE;
    while (code_ < end_ && *code_ != 0) {
      int op = *code_++;
      kind = LOC_ADDRESS;
      if (!Step(op, kind, depth))
        return LOC_NONE;
    }
    if (kind == LOC_NONE || size_ == 0)
      return LOC_NONE;
    *value = stack_[size_ - 1];
    return kind;
  }

private:
  bool Push(int64_t v) {
    if (size_ >= kStackDepth)
      return false;
    stack_[size_++] = int32_t(uint32_t(v));
    return true;
  }
  bool Pop(int32_t &v) {
    if (size_ == 0)
      return false;
    v = stack_[--size_];
    return true;
  }
  bool Bytes(int n, uint64_t &v) {
    if (end_ - code_ < n)
      return false;
    v = 0;
    for (int i = 0; i < n; ++i)
      v = v << 8 | *code_++;
    return true;
  }
  bool Uleb(uint32_t &v) {
    v = 0;
    for (int shift = 0; code_ < end_; shift += 7) {
      uint8_t byte = *code_++;
      if (shift < 32)
        v |= uint32_t(byte & 0x7F) << shift;
      if (!(byte & 0x80))
        return true;
    }
    return false;
  }
  bool Sleb(int32_t &v) {
    uint32_t result = 0;
    int shift = 0;
    for (; code_ < end_; shift += 7) {
      uint8_t byte = *code_++;
      if (shift < 32)
        result |= uint32_t(byte & 0x7F) << shift;
      if (!(byte & 0x80)) {
        if (shift + 7 < 32 && (byte & 0x40))
          result |= ~uint32_t(0) << (shift + 7);
        v = int32_t(result);
        return true;
      }
    }
    return false;
  }
  bool Register(uint32_t number, int32_t &v) {
    uint32_t value = 0;
    if (!frame_ || !frame_->GetRegister(target_, int(number), &value))
      return false;
    v = int32_t(value);
    return true;
  }
  bool Memory(int bytes, uint32_t address, int32_t &v) {
    uint32_t value = 0;
    if (!target_)
      return false;
    int answer = bytes == 2 ? target_->ReadWord(address, 0, &value, kReadMode)
                            : target_->ReadLong(address, 0, &value, kReadMode);
    v = int32_t(value);
    return TargetOk(answer);
  }
  bool FrameBase(int32_t &v, int depth) {
    if (!frameBase_)
      return false;
    Evaluator inner(target_, frame_, nullptr);
    int32_t value = 0;
    int kind = inner.Run(frameBase_, false, 0, &value, depth + 1);
    if (kind == LOC_REGISTER)
      return Register(uint32_t(value), v);
    v = value;
    return kind == LOC_ADDRESS;
  }
  bool Binary(int op) {
    int32_t t, s;
    if (!Pop(t) || !Pop(s))
      return false;
    int64_t a = s, b = t;
    switch (op) {
    case 7:
    case 34:
      return Push(a + b);
    case 26:
      return Push(s & t);
    case 33:
      return Push(s | t);
    case 27:
      return b != 0 && Push(a / b);
    case 28:
      return Push(a - b);
    case 29:
      return b != 0 && Push(a % b);
    case 30:
      return Push(int64_t(uint64_t(a) * uint64_t(b)));
    }
    return false;
  }

  bool Step(int op, int &kind, int depth) {
    uint64_t u = 0;
    uint32_t number = 0;
    int32_t v = 0, w = 0;
    switch (op) {
    case 1:
      kind = LOC_REGISTER;
      return Bytes(4, u) && Push(int64_t(u));
    case 2:
      return Bytes(4, u) && Register(uint32_t(u), v) && Push(v);
    case 3:
    case 4:
    case 12:
      return Bytes(4, u) && Push(int64_t(u));
    case 5:
    case 6:
      return Bytes(4, u) && Memory(op == 5 ? 2 : 4, uint32_t(u), v) && Push(v);
    case 7:
    case 34:
    case 26:
    case 33:
    case 27:
    case 28:
    case 29:
    case 30:
      return Binary(op);
    case 8:
      return Bytes(1, u) && Push(int64_t(u));
    case 9:
      return Bytes(1, u) && Push(int8_t(u));
    case 10:
      return Bytes(2, u) && Push(int64_t(u));
    case 11:
      return Bytes(2, u) && Push(int16_t(u));
    case 13:
      return Bytes(4, u) && Push(int32_t(uint32_t(u)));
    case 14:
    case 15:
      return Bytes(8, u) && Push(int64_t(u & 0xFFFFFFFF));
    case 16:
      return Uleb(number) && Push(number);
    case 17:
      return Sleb(v) && Push(v);
    case 18:
      return size_ > 0 && Push(stack_[size_ - 1]);
    case 19:
      return Pop(v);
    case 22:
      if (!Pop(v) || !Pop(w))
        return false;
      return Push(v) && Push(w);
    case 25:
      return Pop(v) && Push(v < 0 ? -int64_t(v) : v);
    case 31:
      return Pop(v) && Push(-int64_t(v));
    case 32:
      return Pop(v) && Push(~v);
    case 35:
      return Uleb(number) && Pop(v) && Push(int64_t(v) + number);
    case 144:
      kind = LOC_REGISTER;
      return Uleb(number) && Push(number);
    case 145:
      return FrameBase(w, depth) && Sleb(v) && Push(int64_t(w) + v);
    case 146:
      return Uleb(number) && Sleb(v) && Register(number, w) && Push(int64_t(w) + v);
    default:
      break;
    }
    if (op >= 48 && op <= 79)
      return Push(op - 48);
    if (op >= 80 && op <= 111) {
      kind = LOC_REGISTER;
      return Push(op - 80);
    }
    if (op >= 112 && op <= 143)
      return Sleb(v) && Register(uint32_t(op - 112), w) && Push(int64_t(w) + v);
    // An opcode of another kind: its operands cannot be skipped, so nothing after it can be trusted.
    return false;
  }

  Target *target_;
  CallFrame *frame_;
  const DescLocation *frameBase_;
  const unsigned char *code_ = nullptr, *end_ = nullptr;
  int32_t stack_[kStackDepth] = {};
  int size_ = 0;
};

Target *TargetOf(const ItemInfo *item) { return item->table ? item->table->target : nullptr; }

// The entry of a location list that applies at the frame's program counter (the first without one).
const DescLocation *Applying(const DescLocation *list, CallFrame *frame, Target *target, bool *hasPc) {
  uint32_t pc = 0;
  *hasPc = frame && frame->GetPC(target, &pc);
  if (!*hasPc)
    return list;
  for (const DescLocation *l = list; l; l = l->next)
    if (pc >= l->low && pc < l->high)
      return l;
  return nullptr;
}

bool Signed(DescType *t) {
  return t && t->kind == TK_BASE && (t->word == TE_SIGNED || t->word == TE_SIGNED_CHAR);
}
bool Real(DescType *t) { return t && t->kind == TK_BASE && t->word == TE_FLOAT; }

int32_t SignExtend(uint32_t value, int bits) {
  if (bits >= 32)
    return int32_t(value);
  uint32_t sign = 1u << (bits - 1);
  value &= (sign << 1) - 1;
  return int32_t((value ^ sign) - sign);
}

// The location of a variable, parameter or member: LOC_ADDRESS or LOC_REGISTER with the value, or LOC_NONE.
int GetVarLoc(ItemInfo *item, int32_t *value) {
  Target *target = TargetOf(item);
  if (item->variable && item->variable->location) {
    int32_t base = int32_t(item->GetBaseAdr());
    const DescLocation *frameBaseList =
        item->parent && item->parent->kind == IK_PROCEDURE && item->parent->procedure
            ? item->parent->procedure->frameBase
            : nullptr;
    bool hasPc = false;
    const DescLocation *entry = Applying(item->variable->location, item->frame, target, &hasPc);
    if (!entry)
      return LOC_NONE;
    const DescLocation *frameBase = nullptr;
    if (hasPc && frameBaseList) {
      bool ignored;
      frameBase = Applying(frameBaseList, item->frame, target, &ignored);
    }
    Evaluator evaluator(target, item->frame, frameBase);
    return evaluator.Run(entry, true, base, value);
  }
  // An array element: the parent's address plus the element's place times the element size.
  ItemInfo *parent = item->parent;
  DescType *parentType = parent ? SYM_ResolveType(parent->type) : nullptr;
  if (!item->dimension || !parentType || parentType->kind != TK_ARRAY)
    return LOC_NONE;
  Address at{};
  if (!parent->GetAddress(&at))
    return LOC_NONE;
  int32_t elementSize =
      item->dimension->next ? SYM_ArraySize(parentType, item->dimension->next) : SYM_ElementSize(parentType);
  *value = int32_t(at.address + uint32_t(int64_t(item->index - item->dimension->lower) * elementSize));
  return LOC_ADDRESS;
}

// Reads a value of the type's size at an address. 0 for sizes and types without a memory value.
int ReadMem(Target *target, DescType *t, uint32_t address, ItemValue *value) {
  if (!target || !t || t->kind == TK_STRUCT || t->kind == TK_UNION || t->kind == TK_CLASS ||
      t->kind == TK_ARRAY)
    return 0;
  bool isSigned = Signed(t);
  uint32_t v = 0, low = 0;
  switch (SYM_TypeSize(t)) {
  case 1:
    if (!TargetOk(target->ReadByte(address, 0, &v, kReadMode)))
      return 0;
    value->integer = isSigned ? SignExtend(v, 8) : int32_t(v & 0xFF);
    return 1;
  case 2:
    if (!TargetOk(target->ReadWord(address, 0, &v, kReadMode)))
      return 0;
    value->integer = isSigned ? SignExtend(v, 16) : int32_t(v & 0xFFFF);
    return 1;
  case 3:
    if (!TargetOk(target->ReadByte(address, 0, &v, kReadMode)) ||
        !TargetOk(target->ReadWord(address + 1, 0, &low, kReadMode)))
      return 0;
    value->integer = isSigned ? SignExtend((v & 0xFF) << 16 | (low & 0xFFFF), 24)
                              : int32_t((v & 0xFF) << 16 | (low & 0xFFFF));
    return 1;
  case 4:
    if (!TargetOk(target->ReadLong(address, 0, &v, kReadMode)))
      return 0;
    value->integer = int32_t(v);
    if (value->isReal) {
      float f;
      std::memcpy(&f, &v, sizeof f);
      value->real = f;
    }
    return 1;
  case 8: {
    if (!value->isReal || !TargetOk(target->ReadLong(address, 0, &v, kReadMode)) ||
        !TargetOk(target->ReadLong(address + 4, 0, &low, kReadMode)))
      return 0;
    uint64_t bits = uint64_t(v) << 32 | low;
    std::memcpy(&value->real, &bits, sizeof bits);
    return 1;
  }
  default:
    return 0;
  }
}

int Combine(int first, int second) { return first != 1 ? first : second; }

int WriteMem(Target *target, DescType *t, uint32_t address, ItemValue value) {
  if (!target || !t)
    return 0;
  uint32_t v = uint32_t(value.integer);
  switch (SYM_TypeSize(t)) {
  case 1:
    return target->WriteByte(address, 0, v & 0xFF, kReadMode);
  case 2:
    return target->WriteWord(address, 0, v & 0xFFFF, kReadMode);
  case 3:
    return Combine(target->WriteByte(address, 0, v >> 16 & 0xFF, kReadMode),
                   target->WriteWord(address + 1, 0, v & 0xFFFF, kReadMode));
  case 4:
    if (value.isReal) {
      float f = float(value.real);
      std::memcpy(&v, &f, sizeof v);
    }
    return target->WriteLong(address, 0, v, kReadMode);
  case 8: {
    if (!value.isReal)
      return 0;
    uint64_t bits;
    std::memcpy(&bits, &value.real, sizeof bits);
    return target->WriteQuad(address, 0, uint32_t(bits >> 32), uint32_t(bits), kReadMode);
  }
  default:
    return 0;
  }
}

bool BitFieldFits(const DescVariable *v) { return v->bitSize <= 32 && v->bitOffset + v->bitSize <= 32; }

bool ParseDecimal(const char *text, int32_t &value) {
  if (!text)
    return false;
  char *end = nullptr;
  long long parsed = std::strtoll(text, &end, 10);
  if (end == text)
    return false;
  while (*end == ' ' || *end == '\t')
    ++end;
  if (*end)
    return false;
  value = int32_t(uint32_t(parsed));
  return true;
}

// The text at the address up to its zero byte (at most `limit` bytes), as it is written in C: a control
// byte or one past ASCII is escaped ("\n", "\x0B"), so that a byte array is never shown as an empty text.
std::string ReadText(Target *target, uint32_t address, int limit) {
  std::string text;
  for (int i = 0; i < limit; ++i) {
    uint32_t byte = 0;
    if (!TargetOk(target->ReadByte(address + uint32_t(i), 0, &byte, kReadMode)))
      break;
    byte &= 0xFF;
    if (byte == 0)
      break;
    switch (byte) {
    case '\n':
      text += "\\n";
      break;
    case '\t':
      text += "\\t";
      break;
    case '\r':
      text += "\\r";
      break;
    case '"':
    case '\\':
      text += '\\';
      text += char(byte);
      break;
    default:
      if (byte < 32 || byte >= 127) {
        char escaped[8];
        std::snprintf(escaped, sizeof escaped, "\\x%02X", unsigned(byte));
        text += escaped;
      } else {
        text += char(byte);
      }
    }
  }
  return text;
}

// A text cut to the room of a column, marked ".." when cut.
std::string FittedText(std::string text, int room) {
  if (room >= 0 && text.size() > size_t(room))
    text = text.substr(0, size_t(std::max(0, room - 2))) + "..";
  return text;
}

int WriteText(Target *target, uint32_t address, const char *text, int32_t limit) {
  size_t length = std::strlen(text) + 1;
  for (size_t i = 0; i < length && (limit < 0 || int64_t(i) < limit); ++i)
    target->WriteByte(address + uint32_t(i), 0, uint8_t(text[i]), kReadMode);
  return 1;
}

int32_t ElementCount(DescType *array) {
  DescDimension *d = SYM_Dimensions(array);
  return d ? d->upper - d->lower + 1 : 0;
}

bool OneDimensionalCharArray(ItemInfo *item, DescType *t) {
  DescDimension *d = t->kind == TK_ARRAY ? SYM_Dimensions(t) : nullptr;
  return d && !d->next && !item->dimension && SYM_IsChar(SYM_Element(t));
}

} // namespace

int ItemInfo::SetCallFrame(CallFrame *callFrame) {
  frame = callFrame;
  return callFrame ? 1 : 0;
}

uint32_t ItemInfo::GetBaseAdr() {
  switch (kind) {
  case IK_PROCEDURE: {
    if (!frame || !procedure)
      return 0;
    Target *target = TargetOf(this);
    bool hasPc = false;
    const DescLocation *entry = Applying(procedure->returnAddress, frame, target, &hasPc);
    const DescLocation *frameBase = nullptr;
    if (hasPc && procedure->frameBase) {
      bool ignored;
      frameBase = Applying(procedure->frameBase, frame, target, &ignored);
    }
    int32_t value = 0;
    Evaluator evaluator(target, frame, frameBase);
    return evaluator.Run(entry, false, 0, &value) != LOC_NONE ? uint32_t(value) : 0;
  }
  case IK_VARIABLE:
  case IK_PARAMETER:
  case IK_POINTED: {
    if (!parent || parent->kind == IK_PROCEDURE || parent->kind == IK_MODULE)
      return 0;
    Address at{};
    return parent->GetAddress(&at) ? at.address : 0;
  }
  default:
    return 0;
  }
}

int ItemInfo::GetAddress(Address *address) {
  Address ignored;
  address = address ? address : &ignored;
  address->address = 0;
  address->page = 0;
  switch (kind) {
  case IK_PROCEDURE:
    if (!procedure)
      return 0;
    address->address = procedure->low;
    return procedure->low != procedure->high ? 1 : 0;
  case IK_VARIABLE:
  case IK_PARAMETER: {
    int32_t value = 0;
    if (GetVarLoc(this, &value) != LOC_ADDRESS)
      return 0;
    address->address = uint32_t(value);
    return 1;
  }
  case IK_POINTED: {
    if (!parent)
      return 0;
    ItemValue pointer{};
    if (!parent->ReadValue(&pointer))
      return 0;
    int count = 1;
    if (table && table->UsePointerAsArray(&count)) {
      address->address = uint32_t(pointer.integer) + uint32_t(index) * uint32_t(GetSize());
    } else {
      address->address = uint32_t(pointer.integer);
      index = pointer.integer;
    }
    return 1;
  }
  default:
    return 0;
  }
}

int ItemInfo::GetRegister(char *registerName, int32_t *reg) {
  if (kind != IK_VARIABLE && kind != IK_PARAMETER)
    return 0;
  int32_t value = 0;
  if (GetVarLoc(this, &value) != LOC_REGISTER)
    return 0;
  if (reg)
    *reg = value;
  Target *target = TargetOf(this);
  CPU *cpu = target ? target->GetCpu() : nullptr;
  if (registerName) {
    registerName[0] = 0;
    if (cpu)
      cpu->GetRegisterName(value, registerName);
  }
  return 1;
}

int ItemInfo::ReadValue(ItemValue *value) {
  if (!value)
    return 0;
  DescType *t = SYM_ResolveType(type);
  value->isReal = Real(t) ? 1 : 0;
  value->integer = 0;
  value->real = 0;
  Target *target = TargetOf(this);
  int answer = 0;
  if (kind == IK_VARIABLE || kind == IK_PARAMETER) {
    int32_t location = 0;
    switch (GetVarLoc(this, &location)) {
    case LOC_ADDRESS:
      answer = ReadMem(target, t, uint32_t(location), value);
      break;
    case LOC_REGISTER: {
      uint32_t v = 0;
      if (!frame || !frame->GetRegister(target, location, &v))
        return 0;
      value->integer = int32_t(v);
      return 1;
    }
    default:
      return 0;
    }
  } else if (kind == IK_POINTED) {
    Address at{};
    answer = GetAddress(&at) ? ReadMem(target, t, at.address, value) : 0;
  }
  if (answer && variable && variable->bitSize) {
    if (!BitFieldFits(variable))
      return 0;
    uint32_t stored = uint32_t(value->integer) << (32 - variable->bitOffset - variable->bitSize);
    int shift = 32 - variable->bitSize;
    value->integer = Signed(t) ? int32_t(stored) >> shift : int32_t(stored >> shift);
  }
  return answer;
}

int ItemInfo::WriteValue(ItemValue value) {
  DescType *t = SYM_ResolveType(type);
  Target *target = TargetOf(this);
  uint32_t address = 0;
  if (kind == IK_VARIABLE || kind == IK_PARAMETER) {
    int32_t location = 0;
    switch (GetVarLoc(this, &location)) {
    case LOC_ADDRESS:
      address = uint32_t(location);
      break;
    case LOC_REGISTER:
      return frame ? frame->SetRegister(target, location, uint32_t(value.integer)) : 0;
    default:
      return 0;
    }
  } else if (kind == IK_POINTED) {
    Address at{};
    if (!GetAddress(&at))
      return 0;
    address = at.address;
  } else {
    return 0;
  }
  if (variable && variable->bitSize) {
    int size = SYM_TypeSize(t);
    if (!BitFieldFits(variable) || (size != 1 && size != 2 && size != 4))
      return 0;
    ItemValue stored{0, 0, 0};
    if (!ReadMem(target, t, address, &stored))
      return 0;
    uint32_t mask = (variable->bitSize >= 32 ? ~0u : (1u << variable->bitSize) - 1) << variable->bitOffset;
    uint32_t unit =
        (uint32_t(stored.integer) & ~mask) | ((uint32_t(value.integer) << variable->bitOffset) & mask);
    value.integer = int32_t(unit);
    value.isReal = 0;
  }
  return WriteMem(target, t, address, value);
}

int ItemInfo::ReadValueString(char *buffer, int length) {
  if (!buffer || length <= 0)
    return 0;
  buffer[0] = 0;
  if (kind != IK_VARIABLE && kind != IK_PARAMETER && kind != IK_POINTED)
    return 0;
  DescType *t = SYM_ResolveType(type);
  Target *target = TargetOf(this);
  if (!t || !target)
    return 0;
  size_t size = size_t(length);
  ItemValue value{};
  switch (t->kind) {
  case TK_BASE:
    if (!ReadValue(&value))
      return 0;
    switch (t->word) {
    case TE_SIGNED_CHAR:
      if (value.integer >= 32 && value.integer <= 126)
        std::snprintf(buffer, size, "'%c' %ld", char(value.integer), long(value.integer));
      else
        std::snprintf(buffer, size, "%ld", long(value.integer));
      return 1;
    case TE_UNSIGNED_CHAR: {
      unsigned long c = uint32_t(value.integer) & 0xFF;
      if (c >= 32 && c <= 126)
        std::snprintf(buffer, size, "'%c' %lu", char(c), c);
      else
        std::snprintf(buffer, size, "%lu", c);
      return 1;
    }
    case TE_UNSIGNED:
      std::snprintf(buffer, size, "%lu", static_cast<unsigned long>(uint32_t(value.integer)));
      return 1;
    case TE_SIGNED:
      std::snprintf(buffer, size, "%ld", long(value.integer));
      return 1;
    case TE_FLOAT:
      std::snprintf(buffer, size, "%.10lg", value.real);
      return 1;
    default:
      return 0;
    }
  case TK_ENUM: {
    if (!ReadValue(&value))
      return 0;
    int bits = t->size >= 4 || t->size <= 0 ? 32 : t->size * 8;
    uint32_t mask = bits >= 32 ? ~0u : (1u << bits) - 1;
    for (DescEnumerator *e = SYM_Enumerators(t); e; e = e->next)
      if ((uint32_t(e->value) & mask) == (uint32_t(value.integer) & mask)) {
        std::snprintf(buffer, size, "%s (%ld)", e->name ? e->name : "", long(e->value));
        return 1;
      }
    std::snprintf(buffer, size, "%s (%ld)", "???", long(value.integer));
    return 1;
  }
  case TK_ARRAY: {
    if (!OneDimensionalCharArray(this, t) || length < 4)
      return 0;
    Address at{};
    if (!GetAddress(&at))
      return 0;
    int limit = std::min(ElementCount(t), length - 3);
    std::snprintf(buffer, size, "\"%s\"",
                  FittedText(ReadText(target, at.address, limit), length - 3).c_str());
    return 1;
  }
  case TK_POINTER: {
    if (!ReadValue(&value))
      return 0;
    if (SYM_IsChar(t->Referenced())) {
      std::string text = ReadText(target, uint32_t(value.integer), 64);
      if (length < 67 && text.size() > size_t(std::max(0, length - 3)))
        text.resize(size_t(std::max(0, length - 3)));
      if (text.size() > 16)
        text = text.substr(0, 14) + "..";
      std::snprintf(buffer, size, "\"%s\"", text.c_str());
    } else if (value.integer == 0) {
      std::snprintf(buffer, size, "NULL");
    } else {
      std::snprintf(buffer, size, "%#lx", static_cast<unsigned long>(uint32_t(value.integer)));
    }
    return 1;
  }
  case TK_FUNCTION: {
    if (kind != IK_POINTED || !table)
      return 0;
    Address at{};
    GetAddress(&at);
    ItemInfo procedureItem;
    if (table->GetProcedure(at.address, &procedureItem))
      std::snprintf(buffer, size, "%s()", procedureItem.procedure->name ? procedureItem.procedure->name : "");
    else
      std::snprintf(buffer, size, "!%lx()", static_cast<unsigned long>(uint32_t(index)));
    return 1;
  }
  default:
    return 0;
  }
}

int ItemInfo::WriteValueString(const char *text) {
  if (!text || (kind != IK_VARIABLE && kind != IK_PARAMETER && kind != IK_POINTED))
    return 0;
  DescType *t = SYM_ResolveType(type);
  Target *target = TargetOf(this);
  if (!t || !target)
    return 0;
  ItemValue value{0, 0, 0};
  switch (t->kind) {
  case TK_BASE:
    if (t->word == TE_UNSIGNED_CHAR || t->word == TE_SIGNED_CHAR) {
      if (std::strlen(text) == 3 && text[0] == '\'' && text[2] == '\'')
        value.integer = static_cast<unsigned char>(text[1]);
      else if (!ParseDecimal(text, value.integer))
        return 0;
    } else if (t->word == TE_UNSIGNED || t->word == TE_SIGNED) {
      if (!ParseDecimal(text, value.integer))
        return 0;
    } else if (t->word == TE_FLOAT) {
      if (std::sscanf(text, "%lg", &value.real) != 1)
        return 0;
      value.isReal = 1;
    } else {
      return 0;
    }
    WriteValue(value);
    return 1;
  case TK_ENUM:
    if (!(text[0] >= '0' && text[0] <= '9') || !ParseDecimal(text, value.integer))
      return 0;
    WriteValue(value);
    return 1;
  case TK_ARRAY: {
    if (!OneDimensionalCharArray(this, t))
      return 0;
    Address at{};
    if (!GetAddress(&at))
      return 0;
    return WriteText(target, at.address, text, ElementCount(t));
  }
  case TK_POINTER:
    if (SYM_IsChar(t->Referenced())) {
      ItemValue pointer{};
      if (!ReadValue(&pointer))
        return 0;
      return WriteText(target, uint32_t(pointer.integer), text, -1);
    }
    if (std::strcmp(text, "NULL") != 0 && !ParseDecimal(text, value.integer))
      return 0;
    WriteValue(value);
    return 1;
  default:
    return 0;
  }
}

int ItemInfo::Zoom(ItemInfo *pointed) {
  DescType *t = SYM_ResolveType(type);
  if (!pointed || pointed == this || !t || t->kind != TK_POINTER)
    return 0;
  ItemInfo child;
  child.kind = IK_POINTED;
  child.name = name;
  child.parent = this;
  child.type = t->Referenced();
  child.frame = frame;
  child.table = table;
  child.module = module;
  child.procedure = procedure;
  int count = 1;
  if (table && table->UsePointerAsArray(&count)) {
    child.index = 0;
  } else {
    ItemValue value{};
    child.index = ReadValue(&value) ? value.integer : 0;
  }
  *pointed = child;
  return 1;
}
