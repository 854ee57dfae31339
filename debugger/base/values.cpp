// Item values and locations: location lists and expressions evaluated in a call frame, values of a type
// read from and written to the target (most significant byte first), display texts and their parsing.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <string>
#include <vector>

#include "debugger/base/cpu.h"
#include "debugger/base/symbols.h"
#include "debugger/base/symtypes.h"
#include "debugger/base/target.h"

namespace {

// With LOC_ADDRESS the accompanying value is a memory address, with LOC_REGISTER it is a register
// number and not the register's contents. LOC_PIECES means that the piece list holds the answer
// and the single value is unused.
enum { LOC_NONE = 0, LOC_ADDRESS = 1, LOC_REGISTER = 2, LOC_PIECES = 3 };
// Push names this limit as the number 16 in its error text, so the two have to change together.
constexpr int kStackDepth = 16;
// Passed to the target with the writes in this file as well as with the reads.
constexpr int kReadMode = 2;
// Branches may loop; an expression that has not ended after this many operations never will.
constexpr int kMaxOperations = 10000;

// Two answers count as success for a read. The writes differ: WritePieces and Combine treat just 1
// as plain success.
bool TargetOk(int answer) { return answer == 1 || answer == -257; }

// The format must hold exactly one conversion for an unsigned int. Callers use %u for register
// numbers and byte counts as well as %X for addresses.
std::string Hex(const char *format, uint32_t value) {
  char text[64];
  std::snprintf(text, sizeof text, format, static_cast<unsigned>(value));
  return text;
}

// One part of a value made of pieces: `size` bytes in a register (its low bytes) or at an address.
struct Piece {
  // For a register, value is the register number; for an address, it is the address of the piece's
  // most significant byte.
  int kind; // LOC_ADDRESS, LOC_REGISTER or LOC_NONE (a part the compiler does not describe)
  uint32_t value;
  uint32_t size;
};

// Where a value lives: an address, a register, or pieces in order of increasing address (on these
// big-endian families the first piece holds the most significant bytes); `why` says what failed.
struct Location {
  // The value counts for LOC_ADDRESS and LOC_REGISTER, the pieces for LOC_PIECES. Evaluator::Fail
  // clears the pieces, so a failed location never carries half a list.
  int kind = LOC_NONE;
  int32_t value = 0;
  std::vector<Piece> pieces;
  std::string why;
};

// One location expression; every operand read is checked against the end of its block.
class Evaluator {
public:
  // The evaluator keeps the three pointers without owning them, and each may be null. An
  // expression that needs a missing one fails with a reason, while one that needs none of them
  // still evaluates.
  Evaluator(Target *target, CallFrame *frame, const DescLocation *frameBase)
      : target_(target), frame_(frame), frameBase_(frameBase) {}

  // The result kind (LOC_NONE when the expression gives no location) and the top of the stack.
  int Run(const DescLocation *location, bool pushBase, int32_t base, int32_t *value, int depth = 0) {
    // This form serves callers that can use one number only. A value in pieces has none, so it is
    // reported as LOC_NONE and *value stays untouched, as it does on failure.
    Location result;
    int kind = Run(location, pushBase, base, result, depth);
    if (kind == LOC_ADDRESS || kind == LOC_REGISTER)
      *value = result.value;
    return kind == LOC_PIECES ? LOC_NONE : kind;
  }

  int Run(const DescLocation *location, bool pushBase, int32_t base, Location &result, int depth = 0) {
    if (depth > 4)
      return Fail(result, "its frame base refers to itself");
    if (!location || !location->expression || location->length <= 0)
      return Fail(result, "its location expression is empty");
    // start_ stays at the first byte because Branch measures its targets from there, while code_
    // moves on with each byte read.
    start_ = code_ = location->expression;
    end_ = code_ + location->length;
    size_ = 0;
    // The base lies on the stack before the first operation, so a member's expression just adds
    // its offset. With base 0x1000, the bytes 0x23 0x08 (add an unsigned constant) give 0x1008.
    if (pushBase && !Push(base))
      return Fail(result, why_);
    int kind = LOC_NONE;
    bool pieces = false;
    // A zero operation byte ends the expression as the end of the block does. The count covers
    // operations carried out, not bytes, so a backward branch uses it up.
    for (int count = 0; code_ < end_ && *code_ != 0; ++count) {
      if (count >= kMaxOperations)
        return Fail(result, "its location expression does not end (a branch loops)");
      int op = *code_++;
      // The bytes 0x50 0x93 0x02 0x51 0x93 0x02 give two pieces of 2 bytes: register 0 with the
      // high half of the value and register 1 with the low half.
      if (op == 0x93) { // DW_OP_piece: what stands before it is one part of the value
        uint32_t bytes = 0;
        if (!Uleb(bytes))
          return Fail(result, why_);
        // A piece must fit the 64-bit values that ReadPieces and WritePieces work with, and the
        // shifts there rely on a size from 1 to 8.
        if (bytes == 0 || bytes > 8)
          return Fail(result, Hex("its location has a piece of %u bytes", bytes));
        // A piece with no operation before it is kept as LOC_NONE with its size instead of being
        // dropped. ReadPieces and WritePieces then refuse the value, where a shortened list would
        // give a wrong number.
        result.pieces.push_back(
            Piece{size_ ? kind : LOC_NONE, size_ ? uint32_t(stack_[size_ - 1]) : 0, bytes});
        pieces = true;
        // The next piece starts with an empty stack and no kind, so that it cannot take over the
        // place of the piece before it.
        size_ = 0;
        kind = LOC_NONE;
        continue;
      }
      // The kind is set anew before each operation, so the last one decides. 0x50 alone names
      // register 0, while 0x70 0x04 reads register 0, adds 4 and gives an address.
      kind = LOC_ADDRESS;
      // Step leaves the reason empty for an operation it does not know; other failures bring a
      // text of their own.
      if (!Step(op, kind, depth))
        return Fail(result, why_.empty() ? Hex("unknown location operation 0x%02X", uint32_t(op)) : why_);
    }
    if (pieces) {
      // Once a value is split, a place that no piece operation closes has no size and cannot be
      // assigned to a part of the value.
      if (size_ != 0)
        return Fail(result, "its location expression is damaged (a value follows the last piece)");
      result.kind = LOC_PIECES;
      return LOC_PIECES;
    }
    if (kind == LOC_NONE || size_ == 0)
      return Fail(result, "its location expression gives no value");
    result.kind = kind;
    result.value = stack_[size_ - 1];
    return kind;
  }

private:
  // Returns LOC_NONE so that callers can fail in one statement. An empty reason is replaced by a
  // general one, which keeps the texts shown to the user from being blank.
  int Fail(Location &result, const std::string &why) {
    result.kind = LOC_NONE;
    result.pieces.clear();
    result.why = why.empty() ? "its location expression is damaged" : why;
    return LOC_NONE;
  }
  bool Damaged(const char *why) {
    why_ = why;
    return false;
  }
  // The value is cut to its low 32 bits, so callers may compute in 64 bits without caring about
  // overflow. The address 0x80000000 is held as a negative number and becomes itself again when
  // cast to uint32_t.
  bool Push(int64_t v) {
    if (size_ >= kStackDepth)
      return Damaged("its location expression needs more than 16 values on the stack");
    stack_[size_++] = int32_t(uint32_t(v));
    return true;
  }
  bool Pop(int32_t &v) {
    if (size_ == 0)
      return Damaged("its location expression is damaged (it takes a value from an empty stack)");
    v = stack_[--size_];
    return true;
  }
  // The value `depth` places below the top.
  bool Below(int depth, int32_t &v) {
    if (depth >= size_)
      return Damaged("its location expression is damaged (it picks below the stack)");
    v = stack_[size_ - 1 - depth];
    return true;
  }
  // Operands of fixed size have the most significant byte first: 0x12 0x34 gives 0x1234. The
  // length is checked before the first byte is taken, so code_ does not move on failure.
  bool Bytes(int n, uint64_t &v) {
    if (end_ - code_ < n)
      return Damaged("its location expression is damaged (it ends inside an operand)");
    v = 0;
    for (int i = 0; i < n; ++i)
      v = v << 8 | *code_++;
    return true;
  }
  // Seven bits a byte, lowest group first, with the top bit set while more bytes follow: 0x80 0x01
  // is 0 + (1 << 7) = 128.
  bool Uleb(uint32_t &v) {
    v = 0;
    for (int shift = 0; code_ < end_; shift += 7) {
      uint8_t byte = *code_++;
      // Groups past bit 31 are dropped, since such a shift would be undefined, but their bytes are
      // still consumed. Otherwise the next operation would be read from the middle of this
      // operand.
      if (shift < 32)
        v |= uint32_t(byte & 0x7F) << shift;
      if (!(byte & 0x80))
        return true;
    }
    return Damaged("its location expression is damaged (it ends inside an operand)");
  }
  bool Sleb(int32_t &v) {
    uint32_t result = 0;
    int shift = 0;
    for (; code_ < end_; shift += 7) {
      uint8_t byte = *code_++;
      if (shift < 32)
        result |= uint32_t(byte & 0x7F) << shift;
      if (!(byte & 0x80)) {
        // Bit 6 of the last byte is the sign and is copied into the bits above. 0x80 0x7F gathers
        // 0x3F80 in 14 bits; filling from bit 14 up gives 0xFFFFFF80, which is -128. After five
        // bytes the 32 bits are full and nothing is left to fill.
        if (shift + 7 < 32 && (byte & 0x40))
          result |= ~uint32_t(0) << (shift + 7);
        v = int32_t(result);
        return true;
      }
    }
    return Damaged("its location expression is damaged (it ends inside an operand)");
  }
  // Gives the contents of a register as the frame sees them, for operations that compute with
  // them. Without a frame it fails, because there is no call level to take the register from.
  bool Register(uint32_t number, int32_t &v) {
    uint32_t value = 0;
    if (!frame_) {
      why_ = "it lies in a register or on the stack, and no call frame is known here";
      return false;
    }
    if (!frame_->GetRegister(target_, int(number), &value)) {
      why_ = Hex("its location needs register %u, which cannot be read", number);
      return false;
    }
    v = int32_t(value);
    return true;
  }
  bool Memory(int bytes, uint32_t address, int32_t &v) {
    uint32_t value = 0;
    if (!target_)
      return Damaged("there is no target to read its location from");
    int answer = 0;
    // Sizes 2 and 4 are read in one access; the remaining sizes that Step passes, 1 and 3, are put
    // together byte by byte.
    if (bytes == 2 || bytes == 4) {
      answer = bytes == 2 ? target_->ReadWord(address, 0, &value, kReadMode)
                          : target_->ReadLong(address, 0, &value, kReadMode);
    } else {
      for (int i = 0; i < bytes; ++i) {
        uint32_t byte = 0;
        answer = target_->ReadByte(address + uint32_t(i), 0, &byte, kReadMode);
        if (!TargetOk(answer))
          break;
        // The byte at the lowest address ends up most significant: 0x01, 0x02, 0x03 become
        // 0x010203.
        value = value << 8 | (byte & 0xFF);
      }
    }
    v = int32_t(value);
    if (!TargetOk(answer)) {
      why_ = Hex("its location reads memory at 0x%X, which cannot be read", address);
      return false;
    }
    return true;
  }
  bool FrameBase(int32_t &v, int depth) {
    if (!frameBase_) {
      why_ = "its location is relative to a frame base that is not known at the program counter";
      return false;
    }
    // The inner evaluator gets a stack of its own, so the outer one is undisturbed. It is given no
    // frame base, so a frame base expression that asks for the frame base fails instead of calling
    // itself again.
    Evaluator inner(target_, frame_, nullptr);
    Location base;
    int kind = inner.Run(frameBase_, false, 0, base, depth + 1);
    // A frame base that names a register means that register's contents. If the frame base is 0x5E
    // (register 14), the variable location 0x91 0x78 is the contents of register 14 minus 8.
    if (kind == LOC_REGISTER)
      return Register(uint32_t(base.value), v);
    v = base.value;
    if (kind != LOC_ADDRESS)
      why_ = "its frame base cannot be evaluated: " + base.why;
    return kind == LOC_ADDRESS;
  }
  bool Binary(int op) {
    int32_t t, s;
    // The top of the stack is the right operand: after pushing 10 and then 3, subtraction gives 7
    // and division gives 3.
    if (!Pop(t) || !Pop(s))
      return false;
    // In 64 bits, dividing the smallest 32-bit number by -1 does not overflow; Push cuts the
    // result back to 32 bits.
    int64_t a = s, b = t;
    switch (op) {
    case 7:
    case 34:
      return Push(a + b);
    case 26:
      return Push(s & t);
    case 33:
      return Push(s | t);
    case 0x27:
      return Push(s ^ t);
    case 27:
    case 29:
      if (b == 0)
        return Damaged("its location divides by zero");
      return Push(op == 27 ? a / b : a % b);
    case 28:
      return Push(a - b);
    case 30:
      return Push(int64_t(uint64_t(a) * uint64_t(b)));
    case 0x24:
      // The masks keep the shift count in 0 to 31, since C++ leaves a shift by the operand's width
      // or more undefined.
      return Push(int64_t(uint64_t(uint32_t(s)) << (t & 31)));
    case 0x25:
      // This shift fills with zeros and the next one with the sign: 0x80000000 shifted by 4 gives
      // 0x08000000 here and 0xF8000000 there.
      return Push(uint32_t(s) >> (t & 31));
    case 0x26:
      return Push(s >> (t & 31));
    case 0x29:
      // The comparisons treat both operands as signed and push 1 or 0, which a conditional branch
      // can then take.
      return Push(s == t);
    case 0x2A:
      return Push(s >= t);
    case 0x2B:
      return Push(s > t);
    case 0x2C:
      return Push(s <= t);
    case 0x2D:
      return Push(s < t);
    case 0x2E:
      return Push(s != t);
    }
    return false;
  }
  // DW_OP_skip and DW_OP_bra: a 2-byte signed offset from the end of the operand, inside the block.
  bool Branch(bool taken) {
    uint64_t u = 0;
    if (!Bytes(2, u))
      return false;
    // The operand has been consumed by now, so a branch not taken goes on with the operation after
    // it.
    if (!taken)
      return true;
    // The offset counts from the byte after the operand. An offset of -3 leads back to the
    // branch's own operation byte, an endless loop that the operation limit in Run stops. A target
    // equal to the end is allowed and finishes the expression.
    int64_t target = (code_ - start_) + int16_t(uint16_t(u));
    if (target < 0 || target > end_ - start_)
      return Damaged("its location expression is damaged (a branch leaves the expression)");
    code_ = start_ + target;
    return true;
  }

  // Carries out one operation whose code byte has already been consumed. The steps joined by &&
  // stop at the first failure, which has left its reason in why_. The kind is changed just by
  // operations that name a register.
  bool Step(int op, int &kind, int depth) {
    uint64_t u = 0;
    uint32_t number = 0;
    int32_t v = 0, w = 0, x = 0;
    switch (op) {
    case 1:
      // The register's number is pushed here, whereas the next case pushes its contents, which may
      // serve as an address.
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
    case 0x24:
    case 0x25:
    case 0x26:
    case 0x27:
    case 0x29:
    case 0x2A:
    case 0x2B:
    case 0x2C:
    case 0x2D:
    case 0x2E:
      return Binary(op);
    case 8:
      return Bytes(1, u) && Push(int64_t(u));
    case 9:
      // The cast to int8_t extends the sign, so the byte 0xFF pushes -1 where the case above
      // pushes 255. The 2-byte constants differ in the same way.
      return Bytes(1, u) && Push(int8_t(u));
    case 10:
      return Bytes(2, u) && Push(int64_t(u));
    case 11:
      return Bytes(2, u) && Push(int16_t(u));
    case 13:
      return Bytes(4, u) && Push(int32_t(uint32_t(u)));
    case 14:
    case 15:
      // All eight operand bytes are consumed, but the stack holds 32 bits, so the low half is what
      // remains.
      return Bytes(8, u) && Push(int64_t(u & 0xFFFFFFFF));
    case 16:
      return Uleb(number) && Push(number);
    case 17:
      return Sleb(v) && Push(v);
    case 18:
      return Below(0, v) && Push(v);
    case 19:
      return Pop(v);
    case 0x14: // over
      return Below(1, v) && Push(v);
    case 0x15: // pick
      return Bytes(1, u) && Below(int(u), v) && Push(v);
    case 22:
      if (!Pop(v) || !Pop(w))
        return false;
      // v was on top and goes back first, which leaves w on top: the two values are swapped.
      return Push(v) && Push(w);
    case 0x17: // rot: the top moves below the next two
      if (!Pop(v) || !Pop(w) || !Pop(x))
        return false;
      // With 1, 2, 3 on the stack and 3 on top, v is 3, w is 2 and x is 1; the result is 3, 1, 2
      // with 2 on top.
      return Push(v) && Push(x) && Push(w);
    case 0x18: // xderef: an address and an address space
      // The address is on top and the address space below it. The space is taken off the stack,
      // but the read does not use it.
      return Pop(v) && Pop(w) && Memory(4, uint32_t(v), x) && Push(x);
    case 25:
      return Pop(v) && Push(v < 0 ? -int64_t(v) : v);
    case 31:
      return Pop(v) && Push(-int64_t(v));
    case 32:
      return Pop(v) && Push(~v);
    case 35:
      return Uleb(number) && Pop(v) && Push(int64_t(v) + number);
    case 0x28:
      return Branch(true);
    case 0x2F:
      // The condition is popped whether or not the branch is taken, so both paths go on with the
      // same stack depth.
      return Pop(v) && Branch(v != 0);
    case 0x94: // deref_size
    case 0x95: // xderef_size
      if (!Bytes(1, u) || !Pop(v) || (op == 0x95 && !Pop(w)))
        return false;
      if (u == 0 || u > 4)
        return Damaged("its location expression is damaged (a dereference of more than 4 bytes)");
      // The result goes through uint32_t, so a byte 0xFF is pushed as 255 and not as a negative
      // number.
      return Memory(int(u), uint32_t(v), x) && Push(uint32_t(x));
    case 0x96: // nop
      return true;
    case 144:
      kind = LOC_REGISTER;
      return Uleb(number) && Push(number);
    case 145:
      // The offset is decoded before the frame base is evaluated, because it stands in this
      // expression's bytes. The sum is formed in 64 bits and cut by Push.
      return Sleb(v) && FrameBase(w, depth) && Push(int64_t(w) + v);
    case 146:
      // The order of the operand reads matters: the register number comes first in the block, then
      // the signed offset.
      return Uleb(number) && Sleb(v) && Register(number, w) && Push(int64_t(w) + v);
    default:
      break;
    }
    // The next three ranges carry a number from 0 to 31 in the operation byte itself. 0x33 pushes
    // the constant 3, 0x53 names register 3, and 0x73 0x7C gives the contents of register 3 minus
    // 4.
    if (op >= 48 && op <= 79)
      return Push(op - 48);
    if (op >= 80 && op <= 111) {
      kind = LOC_REGISTER;
      return Push(op - 80);
    }
    if (op >= 112 && op <= 143)
      return Sleb(v) && Register(uint32_t(op - 112), w) && Push(int64_t(w) + v);
    // An opcode of another kind: its operands cannot be skipped, so nothing after it can be trusted.
    why_.clear();
    return false;
  }

  Target *target_;
  CallFrame *frame_;
  const DescLocation *frameBase_;
  // start_ is the first byte, code_ the next one to read and end_ the one past the last. code_
  // stays between the other two, which the length checks before each read rely on.
  const unsigned char *start_ = nullptr, *code_ = nullptr, *end_ = nullptr;
  int32_t stack_[kStackDepth] = {};
  // The number of values in use; the top is stack_[size_ - 1], and zero means an empty stack.
  int size_ = 0;
  std::string why_;
};

// The item must not be null, but it may have no symbol table, and then there is no target either.
// Callers have to expect null.
Target *TargetOf(const ItemInfo *item) { return item->table ? item->table->target : nullptr; }

// The entry of a location list that applies where the frame runs (the first without a frame).
const DescLocation *Applying(const DescLocation *list, CallFrame *frame, Target *target, bool *hasPc) {
  uint32_t pc = 0;
  *hasPc = frame && frame->GetCodeAddress(target, &pc);
  // Without a program counter the head of the list is returned unchecked, and hasPc tells the
  // caller that the choice was not made by address.
  if (!*hasPc)
    return list;
  // The upper bound is excluded: an entry from 0x100 to 0x110 covers 0x10F but not 0x110. A null
  // result means that no entry applies at this address.
  for (const DescLocation *l = list; l; l = l->next)
    if (pc >= l->low && pc < l->high)
      return l;
  return nullptr;
}

// Pointers, enumerations and other types that are not signed base types count as unsigned, so
// their short values are filled with zeros.
bool Signed(DescType *t) {
  return t && t->kind == TK_BASE && (t->word == TE_SIGNED || t->word == TE_SIGNED_CHAR);
}
bool Real(DescType *t) { return t && t->kind == TK_BASE && t->word == TE_FLOAT; }

// Bits above the given width are cleared first, then the sign bit is flipped and subtracted. For 8
// bits, 0x80 becomes 0 - 0x80 = -128, and 0x7F becomes 0xFF - 0x80 = 127. The width must be at
// least 1.
int32_t SignExtend(uint32_t value, int bits) {
  if (bits >= 32)
    return int32_t(value);
  uint32_t sign = 1u << (bits - 1);
  value &= (sign << 1) - 1;
  return int32_t((value ^ sign) - sign);
}

// The location of a variable, parameter or member: LOC_ADDRESS or LOC_REGISTER with the value, LOC_PIECES
// with its pieces, or LOC_NONE with the reason.
int GetVarLoc(ItemInfo *item, Location &where) {
  Target *target = TargetOf(item);
  if (item->variable && item->variable->location) {
    // For a member this is the address of the record that holds it; for a variable directly in a
    // procedure or module it is 0, which leaves the expression's own result unchanged.
    int32_t base = int32_t(item->GetBaseAdr());
    const DescLocation *frameBaseList =
        item->parent && item->parent->kind == IK_PROCEDURE && item->parent->procedure
            ? item->parent->procedure->frameBase
            : nullptr;
    bool hasPc = false;
    const DescLocation *entry = Applying(item->variable->location, item->frame, target, &hasPc);
    // A null entry means that the list was searched by program counter, since Applying otherwise
    // returns the head, which is not null here. So item->frame is known to exist below.
    if (!entry) {
      uint32_t pc = 0;
      item->frame->GetCodeAddress(target, &pc);
      where.why = Hex("it is not live at 0x%X (no entry of its location list covers it)", pc);
      return LOC_NONE;
    }
    const DescLocation *frameBase = nullptr;
    // The frame base has a location list of its own and is chosen by the same program counter.
    // Without one it stays null, and an expression that needs it fails with a reason.
    if (hasPc && frameBaseList) {
      bool ignored;
      frameBase = Applying(frameBaseList, item->frame, target, &ignored);
    }
    Evaluator evaluator(target, item->frame, frameBase);
    return evaluator.Run(entry, true, base, where);
  }
  // An array element: the parent's address plus the element's place times the element size.
  ItemInfo *parent = item->parent;
  DescType *parentType = parent ? SYM_ResolveType(parent->type) : nullptr;
  // What has no location of its own must be an array element: it needs a dimension and a parent of
  // array type. The two reasons separate a declared variable from an item without one.
  if (!item->dimension || !parentType || parentType->kind != TK_ARRAY) {
    where.why = item->variable ? "the compiler gave it no location" : "it has no storage";
    return LOC_NONE;
  }
  Address at{};
  if (!parent->GetAddress(&at)) {
    where.why = "its array has no address";
    return LOC_NONE;
  }
  // With more dimensions to follow, one step of the index passes over a whole sub-array, so the
  // size comes from the remaining dimensions. The index counts from the lower bound: bound 1,
  // index 3 and size 4 give 8 bytes past the array's start.
  int32_t elementSize =
      item->dimension->next ? SYM_ArraySize(parentType, item->dimension->next) : SYM_ElementSize(parentType);
  where.value = int32_t(at.address + uint32_t((item->index - item->dimension->lower) * elementSize));
  where.kind = LOC_ADDRESS;
  return LOC_ADDRESS;
}

// For callers that need a single number. A value in pieces answers LOC_NONE, so GetAddress reports
// it as having no address.
int GetVarLoc(ItemInfo *item, int32_t *value) {
  Location where;
  int kind = GetVarLoc(item, where);
  if (kind == LOC_ADDRESS || kind == LOC_REGISTER)
    *value = where.value;
  return kind == LOC_PIECES ? LOC_NONE : kind;
}

// A value made of pieces, most significant first: registers give their low bytes, memory its bytes.
bool ReadPieces(Target *target, CallFrame *frame, const std::vector<Piece> &pieces, uint64_t &bits,
                uint32_t &bytes) {
  bits = 0;
  bytes = 0;
  for (const Piece &piece : pieces) {
    uint64_t part = 0;
    if (piece.kind == LOC_REGISTER) {
      uint32_t v = 0;
      // The register is read through the item's frame, so a value in registers cannot be read
      // without one.
      if (!frame || !frame->GetRegister(target, int(piece.value), &v))
        return false;
      // A piece of 1 to 3 bytes keeps the register's low bytes: size 2 of 0xAABB1234 gives 0x1234.
      // From 4 bytes on the whole register is used, which also avoids a shift by 32.
      part = piece.size >= 4 ? v : v & ((1u << (8 * piece.size)) - 1);
    } else if (piece.kind == LOC_ADDRESS && target) {
      for (uint32_t i = 0; i < piece.size; ++i) {
        uint32_t byte = 0;
        if (!TargetOk(target->ReadByte(piece.value + i, 0, &byte, kReadMode)))
          return false;
        part = part << 8 | (byte & 0xFF);
      }
    } else {
      // A part without a description makes the whole value unreadable, so a number with a gap in
      // it is not passed on.
      return false;
    }
    // Earlier pieces move up to make room: 0x1234 and then 0x5678, of 2 bytes each, give
    // 0x12345678. A piece of 8 bytes replaces the bits, because shifting by 64 is undefined.
    bits = piece.size >= 8 ? part : bits << (8 * piece.size) | part;
    bytes += piece.size;
  }
  // Pieces of more than 8 bytes in total would have pushed the first ones out of the 64 bits, so
  // such a value is refused.
  return bytes > 0 && bytes <= 8;
}

int WritePieces(Target *target, CallFrame *frame, const std::vector<Piece> &pieces, uint64_t bits) {
  // Starts as the total size and then counts the bytes that follow the current piece. That is the
  // distance of the piece from the low end of the value.
  uint32_t left = 0;
  for (const Piece &piece : pieces)
    left += piece.size;
  int answer = 1;
  for (const Piece &piece : pieces) {
    left -= piece.size;
    // For two pieces of 2 bytes and the value 0x12345678, left is 2 and then 0, so the parts are
    // 0x1234 and 0x5678 after masking. The test on 8 avoids a shift by 64 or more.
    uint64_t part = left >= 8 ? 0 : bits >> (8 * left);
    if (piece.kind == LOC_REGISTER) {
      uint32_t v = 0;
      if (!frame || !frame->GetRegister(target, int(piece.value), &v))
        return 0;
      // The register may hold something else above the piece. The old contents were read so that
      // those bits are written back unchanged.
      uint32_t mask = piece.size >= 4 ? ~0u : (1u << (8 * piece.size)) - 1;
      if (!frame->SetRegister(target, int(piece.value), (v & ~mask) | (uint32_t(part) & mask)))
        answer = 0;
    } else if (piece.kind == LOC_ADDRESS && target) {
      for (uint32_t i = 0; i < piece.size; ++i)
        if (target->WriteByte(piece.value + i, 0, uint8_t(part >> (8 * (piece.size - 1 - i))), kReadMode) !=
            1)
          answer = 0;
    } else {
      return 0;
    }
  }
  return answer;
}

// A value taken whole from registers, cut to the type's size and extended as the type says.
void TypedValue(DescType *t, uint64_t bits, uint32_t bytes, ItemValue *value) {
  // The type's size decides how much counts, and the size of the pieces stands in when the type
  // has none. The limit of 8 matches the 64 bits passed in.
  int size = std::min<int>(SYM_TypeSize(t) > 0 ? SYM_TypeSize(t) : int(bytes), 8);
  if (value->isReal && size == 4) {
    uint32_t v = uint32_t(bits);
    float f;
    std::memcpy(&f, &v, sizeof f);
    value->real = f;
  } else if (value->isReal && size == 8) {
    std::memcpy(&value->real, &bits, sizeof bits);
  }
  uint32_t low = uint32_t(bits);
  // A 1-byte value in a register holding 0x123480 is cut to 0x80, giving -128 for a signed type
  // and 128 for another. The first test keeps the shifts below 32 bits.
  value->integer = size >= 4   ? int32_t(low)
                   : Signed(t) ? SignExtend(low, 8 * size)
                               : int32_t(low & ((1u << (8 * size)) - 1));
  if (!value->isReal && size == 8) {
    value->isWide = 1;
    value->wide = int64_t(bits);
  }
}

// Reads a value of the type's size at an address. 0 for sizes and types without a memory value.
int ReadMem(Target *target, DescType *t, uint32_t address, ItemValue *value) {
  // Records and arrays are refused before their size is looked at, since a record of 4 bytes would
  // otherwise be read as a number.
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
    // There is no 3-byte access, so the most significant byte is read first and the low word after
    // it: 0x12 and 0x3456 give 0x123456.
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
    // isReal must have been set by the caller from the type, as ReadValue does; it selects between
    // the bits as a float and the plain integer.
    if (value->isReal) {
      float f;
      std::memcpy(&f, &v, sizeof f);
      value->real = f;
    }
    return 1;
  case 8: {
    if (!TargetOk(target->ReadLong(address, 0, &v, kReadMode)) ||
        !TargetOk(target->ReadLong(address + 4, 0, &low, kReadMode)))
      return 0;
    uint64_t bits = uint64_t(v) << 32 | low;
    if (value->isReal) {
      std::memcpy(&value->real, &bits, sizeof bits);
    } else {
      // The low half also goes into integer, for callers that look at 32 bits only; wide holds the
      // full value when isWide is set.
      value->integer = int32_t(low);
      value->isWide = 1;
      value->wide = int64_t(bits);
    }
    return 1;
  }
  default:
    return 0;
  }
}

// Joins the answers of several writes: the first one that is not 1 is kept, so a later success
// cannot hide it.
int Combine(int first, int second) { return first != 1 ? first : second; }

// The 64 bits of an integer value for an 8-byte type: its own, or its 32 bits extended as the type says.
uint64_t Bits64(DescType *t, const ItemValue &value) {
  // A 32-bit -1 becomes sixteen hexadecimal F digits for a signed type, but 0x00000000FFFFFFFF for
  // an unsigned one.
  if (value.isWide)
    return uint64_t(value.wide);
  return Signed(t) ? uint64_t(int64_t(value.integer)) : uint64_t(uint32_t(value.integer));
}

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
    // Both writes are carried out, and the order mirrors ReadMem: the high byte at the address,
    // the low word after it.
    return Combine(target->WriteByte(address, 0, v >> 16 & 0xFF, kReadMode),
                   target->WriteWord(address + 1, 0, v & 0xFFFF, kReadMode));
  case 4:
    if (value.isReal) {
      // The value is held as a double, so it is narrowed to a float before its bits are taken for
      // the target.
      float f = float(value.real);
      std::memcpy(&v, &f, sizeof v);
    }
    return target->WriteLong(address, 0, v, kReadMode);
  case 8: {
    uint64_t bits = Bits64(t, value);
    if (value.isReal)
      std::memcpy(&bits, &value.real, sizeof bits);
    return target->WriteQuad(address, 0, uint32_t(bits >> 32), uint32_t(bits), kReadMode);
  }
  default:
    return 0;
  }
}

// A bit field's storage unit: the record's size, else its type's.
int UnitBytes(const DescVariable *v, DescType *t) { return v->bitUnit ? v->bitUnit : SYM_TypeSize(t); }

// The field must lie within a unit of 1 to 4 bytes. FieldValue and the masks of WriteBitField rely
// on this, since their shifts would otherwise leave the 32-bit range.
bool BitFieldFits(const DescVariable *v, int unitBytes) {
  return unitBytes >= 1 && unitBytes <= 4 && v->bitOffset + v->bitSize <= 8 * unitBytes;
}

// The field's value in its storage unit, sign-extended for a signed type.
int32_t FieldValue(const DescVariable *v, DescType *t, uint32_t unit) {
  // Moves the field's top bit to bit 31, then shifts down to drop the bits below it. With offset 3
  // and size 2, the unit 0x18 becomes 0xC0000000, and shifting right by 30 gives 3, or -1 for a
  // signed type.
  uint32_t stored = unit << (32 - v->bitOffset - v->bitSize);
  int shift = 32 - v->bitSize;
  return Signed(t) ? int32_t(stored) >> shift : int32_t(stored >> shift);
}

// The shift of the unit's byte at `index` (counted from the lowest address).
int ByteShift(const DescVariable *v, int bytes, int index) {
  // In a 4-byte unit the byte at the lowest address is shifted by 24, or by 0 when the unit is
  // little-endian. Reading and writing share this, so both agree on the byte order.
  return 8 * (v->bitUnitLittle ? index : bytes - 1 - index);
}

// Builds the unit from single bytes, so that either byte order works and the unit needs no
// alignment. One unreadable byte fails the whole unit.
bool ReadUnit(Target *target, const DescVariable *v, uint32_t address, int bytes, uint32_t &unit) {
  unit = 0;
  for (int i = 0; i < bytes; ++i) {
    uint32_t byte = 0;
    if (!TargetOk(target->ReadByte(address + uint32_t(i), 0, &byte, kReadMode)))
      return false;
    unit |= (byte & 0xFF) << ByteShift(v, bytes, i);
  }
  return true;
}

int ReadBitField(Target *target, const DescVariable *v, DescType *t, uint32_t address, ItemValue *value) {
  int bytes = UnitBytes(v, t);
  uint32_t unit = 0;
  if (!target || !BitFieldFits(v, bytes) || !ReadUnit(target, v, address, bytes, unit))
    return 0;
  value->isReal = 0;
  value->integer = FieldValue(v, t, unit);
  return 1;
}

// Writes only the bytes of the unit that hold the field's bits: the others may hold fields that the program
// changes meanwhile, or lie in another variable.
int WriteBitField(Target *target, const DescVariable *v, DescType *t, uint32_t address, int32_t value) {
  int bytes = UnitBytes(v, t);
  uint32_t unit = 0;
  if (!target || !BitFieldFits(v, bytes) || !ReadUnit(target, v, address, bytes, unit))
    return 0;
  // The mask marks the field's bits in the unit. A 32-bit field is handled apart because 1u << 32
  // is undefined.
  uint32_t mask = (v->bitSize >= 32 ? ~0u : (1u << v->bitSize) - 1) << v->bitOffset;
  // Bits that do not fit the field are cut off: storing 5 in a field of 2 bits at offset 3 puts
  // 0x28 & 0x18 = 0x08 there, which is the value 1.
  uint32_t next = (unit & ~mask) | ((uint32_t(value) << v->bitOffset) & mask);
  int answer = 1;
  for (int i = 0; i < bytes; ++i) {
    int shift = ByteShift(v, bytes, i);
    // In a 2-byte big-endian unit with the mask 0x0018, the first byte has no field bits and is
    // skipped; just the second one is written.
    if ((mask >> shift & 0xFF) != 0)
      answer = Combine(answer, target->WriteByte(address + uint32_t(i), 0, next >> shift & 0xFF, kReadMode));
  }
  return answer;
}

// The text must be a number and nothing else, except for blanks around it. The value is left
// unchanged when the text is refused.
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
  // The number is reduced to its low 32 bits, so unsigned values can be entered too: 4294967295 is
  // stored as -1, which has the same bits.
  value = int32_t(uint32_t(parsed));
  return true;
}

// A decimal number of 64 bits, whole (blanks may follow): a long long's range, or an unsigned one's.
bool ParseDecimal64(const char *text, bool isUnsigned, int64_t &value) {
  if (!text)
    return false;
  // Blanks are skipped here so that the test for a minus sign below sees the first character of
  // the number.
  while (*text == ' ' || *text == '\t')
    ++text;
  char *end = nullptr;
  // The conversion sets errno on overflow but does not clear it on success, so an earlier error
  // would otherwise look like an overflow.
  errno = 0;
  if (isUnsigned) {
    // strtoull accepts a minus sign and wraps the number around, so -1 would turn into the largest
    // unsigned value.
    if (*text == '-')
      return false;
    value = int64_t(std::strtoull(text, &end, 10));
  } else {
    value = std::strtoll(text, &end, 10);
  }
  if (end == text || errno == ERANGE)
    return false;
  while (*end == ' ' || *end == '\t')
    ++end;
  return *end == 0;
}

// The text at the address up to its zero byte (at most `limit` bytes), as it is written in C, one piece a
// byte: a control byte or one past ASCII is escaped ("\n", "\x0B"), so that a byte array is never shown as
// an empty text. C reads every hexadecimal digit after "\x" as part of the escape, so a digit that follows
// one begins a literal of its own: {0x12, '4'} is "\x12" "4".
std::vector<std::string> ReadText(Target *target, uint32_t address, int limit) {
  std::vector<std::string> pieces;
  bool afterHex = false;
  for (int i = 0; i < limit; ++i) {
    uint32_t byte = 0;
    // An unreadable byte ends the text like a zero byte does, and what was read before it is kept.
    if (!TargetOk(target->ReadByte(address + uint32_t(i), 0, &byte, kReadMode)))
      break;
    byte &= 0xFF;
    if (byte == 0)
      break;
    std::string piece;
    switch (byte) {
    case '\n':
      piece = "\\n";
      break;
    case '\t':
      piece = "\\t";
      break;
    case '\r':
      piece = "\\r";
      break;
    case '"':
    case '\\':
      piece = std::string("\\") + char(byte);
      break;
    default:
      if (byte < 32 || byte >= 127) {
        char escaped[8];
        std::snprintf(escaped, sizeof escaped, "\\x%02X", unsigned(byte));
        piece = escaped;
      } else {
        // The inserted characters close the literal and open a new one; the digit follows in the
        // same piece, so cutting the text cannot separate them.
        piece = std::string(afterHex && std::isxdigit(int(byte)) ? "\" \"" : "") + char(byte);
      }
    }
    // A hexadecimal escape has exactly four characters with an x in second place. A digit put
    // after a new literal also has four, but a blank there, so it is not mistaken for one.
    afterHex = piece.size() == 4 && piece[1] == 'x';
    pieces.push_back(piece);
  }
  return pieces;
}

// Whole pieces of a text up to `room` characters; marked ".." when cut and `mark` is set.
std::string FittedText(const std::vector<std::string> &pieces, int room, bool mark = true) {
  size_t total = 0;
  for (const std::string &piece : pieces)
    total += piece.size();
  // A negative room means no limit. A text that fits is returned whole and without a mark.
  if (room < 0 || total <= size_t(room))
    return std::accumulate(pieces.begin(), pieces.end(), std::string());
  // The mark takes two characters of the room: with room 16, up to 14 characters of text remain
  // before it.
  size_t keep = size_t(std::max(0, mark ? room - 2 : room));
  std::string text;
  for (const std::string &piece : pieces) {
    // Stops before the first piece that does not fit, so an escape such as \x0B is never cut in
    // the middle.
    if (text.size() + piece.size() > keep)
      break;
    text += piece;
  }
  return mark ? text + ".." : text;
}

int WriteText(Target *target, uint32_t address, const char *text, int32_t limit) {
  // The zero byte counts as part of the text. With a limit of 3, abc fills the array and the zero
  // byte is left out, so the next variable is not touched; a negative limit writes everything.
  size_t length = std::strlen(text) + 1;
  for (size_t i = 0; i < length && (limit < 0 || int64_t(i) < limit); ++i)
    target->WriteByte(address + uint32_t(i), 0, uint8_t(text[i]), kReadMode);
  return 1;
}

int32_t ElementCount(DescType *array) {
  DescDimension *d = SYM_Dimensions(array);
  // Bounds 0 to 9 give 10 elements. An upper bound below the lower one gives 0 instead of a
  // negative count.
  return d ? int32_t(std::clamp<int64_t>(d->upper - d->lower + 1, 0, INT32_MAX)) : 0;
}

bool OneDimensionalCharArray(ItemInfo *item, DescType *t) {
  DescDimension *d = t->kind == TK_ARRAY ? SYM_Dimensions(t) : nullptr;
  // An item that stands for an element of an array carries a dimension itself and is not treated
  // as text, nor is an array with more than one dimension.
  return d && !d->next && !item->dimension && SYM_IsChar(SYM_Element(t));
}

} // namespace

int ItemInfo::SetCallFrame(CallFrame *callFrame) {
  frame = callFrame;
  // A null frame is stored as well, which removes the earlier one; the answer tells whether the
  // item now has a frame.
  return callFrame ? 1 : 0;
}

uint32_t ItemInfo::GetBaseAdr() {
  switch (kind) {
  case IK_PROCEDURE: {
    if (!frame || !procedure)
      return 0;
    Target *target = TargetOf(this);
    bool hasPc = false;
    // For a procedure the result comes from its return address location, chosen by the frame's
    // program counter. If no entry applies, Run fails on the null location and the result is 0.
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
    // Items directly in a procedure or module have no enclosing object, so their base is 0. For
    // the others the parent's address is needed, which may lead up through several levels of
    // records and arrays.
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
  // Callers that want to know just whether an address exists may pass null.
  address = address ? address : &ignored;
  address->address = 0;
  address->page = 0;
  switch (kind) {
  case IK_PROCEDURE:
    if (!procedure)
      return 0;
    address->address = procedure->low;
    // An empty code range means that the procedure has no place in the program, unless the flag
    // marks it as a placed label, which may have no length.
    return procedure->low != procedure->high || (procedure->flags & PROC_PLACED_LABEL) ? 1 : 0;
  case IK_VARIABLE:
  case IK_PARAMETER: {
    int32_t value = 0;
    // A register number must not be taken for an address, so a variable in a register or in pieces
    // has none.
    if (GetVarLoc(this, &value) != LOC_ADDRESS)
      return 0;
    address->address = uint32_t(value);
    return 1;
  }
  case IK_POINTED: {
    // Without a parent there is no pointer to follow, so the item must have been placed at a fixed
    // address. step then moves it by whole elements.
    if (!parent) {
      if (!placed)
        return 0;
      address->address = place + uint32_t(int64_t(step) * GetSize());
      return 1;
    }
    ItemValue pointer{};
    if (!parent->ReadValue(&pointer))
      return 0;
    int count = 1;
    // When pointers are shown as arrays, index selects the element. A pointer 0x1000 with size 4,
    // index 2 and step 1 gives 0x1000 + 8 + 4 = 0x100C.
    if (table && table->UsePointerAsArray(&count)) {
      address->address = uint32_t(pointer.integer) + uint32_t(index) * uint32_t(GetSize());
    } else {
      address->address = uint32_t(pointer.integer);
      // Outside the array mode index is no subscript. It keeps the pointer's value, which
      // ReadValueString prints for a function pointer that leads to no known procedure. So asking
      // for the address changes the item.
      index = pointer.integer;
    }
    address->address += uint32_t(int64_t(step) * GetSize());
    return 1;
  }
  default:
    return 0;
  }
}

int ItemInfo::GetRegister(char *registerName, int32_t *reg) {
  if (kind != IK_VARIABLE && kind != IK_PARAMETER)
    return 0;
  Location where;
  int found = GetVarLoc(this, where);
  // A value made of registers only is named by its registers, joined with ":" ("X:A").
  std::vector<int32_t> numbers;
  if (found == LOC_REGISTER)
    numbers.push_back(where.value);
  // For a single register the list is empty and the loop does nothing. One piece in memory, or one
  // without a description, makes the whole answer 0, since registers alone would not name the
  // place.
  for (const Piece &piece : where.pieces)
    if (found == LOC_PIECES && piece.kind == LOC_REGISTER)
      numbers.push_back(int32_t(piece.value));
    else
      return 0;
  if (numbers.empty())
    return 0;
  // For a value in several registers, this is the first one, which holds the most significant
  // part.
  if (reg)
    *reg = numbers[0];
  Target *target = TargetOf(this);
  CPU *cpu = target ? target->GetCpu() : nullptr;
  if (registerName) {
    std::string names;
    for (int32_t number : numbers) {
      char name[64] = "";
      if (cpu)
        cpu->GetDebugRegisterName(number, name);
      if (!names.empty())
        names += ':';
      names += name;
    }
    // The caller's buffer must have room for 64 characters; a longer list of names is cut.
    std::snprintf(registerName, 64, "%s", names.c_str());
  }
  return 1;
}

int ItemInfo::ReadValue(ItemValue *value) {
  if (!value)
    return 0;
  DescType *t = SYM_ResolveType(type);
  *value = ItemValue{Real(t) ? 1 : 0, 0, 0};
  Target *target = TargetOf(this);
  // A nonzero bit size marks a bit field, which is read through its storage unit and not as a
  // value of its type.
  const DescVariable *field = variable && variable->bitSize ? variable : nullptr;
  int answer = 0;
  if (kind == IK_VARIABLE || kind == IK_PARAMETER) {
    Location where;
    switch (GetVarLoc(this, where)) {
    case LOC_ADDRESS:
      if (field)
        return ReadBitField(target, field, t, uint32_t(where.value), value);
      answer = ReadMem(target, t, uint32_t(where.value), value);
      break;
    case LOC_REGISTER: {
      uint32_t v = 0;
      if (!frame || !frame->GetRegister(target, where.value, &v))
        return 0;
      TypedValue(t, v, 4, value);
      return 1;
    }
    case LOC_PIECES: {
      uint64_t bits = 0;
      uint32_t bytes = 0;
      if (!ReadPieces(target, frame, where.pieces, bits, bytes))
        return 0;
      TypedValue(t, bits, bytes, value);
      answer = 1;
      break;
    }
    default:
      return 0;
    }
  } else if (kind == IK_POINTED) {
    Address at{};
    if (!GetAddress(&at))
      return 0;
    if (field)
      return ReadBitField(target, field, t, at.address, value);
    answer = ReadMem(target, t, at.address, value);
  }
  // A field in registers: the registers' value is its storage unit.
  if (answer && field) {
    if (!BitFieldFits(field, 4))
      return 0;
    value->integer = FieldValue(field, t, uint32_t(value->integer));
  }
  return answer;
}

int ItemInfo::WriteValue(ItemValue value) {
  DescType *t = SYM_ResolveType(type);
  Target *target = TargetOf(this);
  uint32_t address = 0;
  if (kind == IK_VARIABLE || kind == IK_PARAMETER) {
    Location where;
    switch (GetVarLoc(this, where)) {
    case LOC_ADDRESS:
      address = uint32_t(where.value);
      break;
    case LOC_REGISTER:
      return frame ? frame->SetRegister(target, where.value, uint32_t(value.integer)) : 0;
    case LOC_PIECES: {
      // Pieces carry raw bits, so a real number is replaced by its bit pattern below, narrowed to
      // a float first when the type has 4 bytes.
      uint64_t bits = Bits64(t, value);
      if (value.isReal && SYM_TypeSize(t) == 4) {
        float f = float(value.real);
        uint32_t v;
        std::memcpy(&v, &f, sizeof v);
        bits = v;
      } else if (value.isReal && SYM_TypeSize(t) == 8) {
        std::memcpy(&bits, &value.real, sizeof bits);
      }
      return WritePieces(target, frame, where.pieces, bits);
    }
    default:
      return 0;
    }
  } else if (kind == IK_POINTED) {
    Address at{};
    // The address comes from following the pointer anew, so the write goes where the pointer leads
    // at this moment.
    if (!GetAddress(&at))
      return 0;
    address = at.address;
  } else {
    return 0;
  }
  if (variable && variable->bitSize)
    return WriteBitField(target, variable, t, address, value.integer);
  return WriteMem(target, t, address, value);
}

int ItemInfo::ReadValueString(char *buffer, int length) {
  if (!buffer || length <= 0)
    return 0;
  // The buffer is emptied first, so it holds a valid text even when the answer is 0.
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
      // Printable characters are shown with their number, such as 'A' 65; the others as a number
      // alone, so that no control character reaches the display.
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
      if (value.isWide)
        std::snprintf(buffer, size, "%llu", static_cast<unsigned long long>(value.wide));
      else
        std::snprintf(buffer, size, "%lu", static_cast<unsigned long>(uint32_t(value.integer)));
      return 1;
    case TE_SIGNED:
      if (value.isWide)
        std::snprintf(buffer, size, "%lld", static_cast<long long>(value.wide));
      else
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
    // Both sides are compared in the width of the type. In a 1-byte enumeration -1 is read back as
    // 255, and the mask 0xFF makes the two match; the text then shows the enumerator's own -1.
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
    // Two quotes, the closing zero byte and at least one character need 4 places in the buffer.
    if (!OneDimensionalCharArray(this, t) || length < 4)
      return 0;
    Address at{};
    if (!GetAddress(&at))
      return 0;
    // With a buffer of 20 there is room for 17 characters, so reading more bytes would be wasted.
    // Escapes can still make the text longer than that, and FittedText then cuts it.
    int limit = std::min(ElementCount(t), length - 3);
    std::snprintf(buffer, size, "\"%s\"",
                  FittedText(ReadText(target, at.address, limit), length - 3).c_str());
    return 1;
  }
  case TK_POINTER: {
    if (!ReadValue(&value))
      return 0;
    if (SYM_IsChar(t->Referenced())) {
      std::vector<std::string> pieces = ReadText(target, uint32_t(value.integer), 64);
      // First a version without a mark that fits the buffer; from 67 on, 64 plain characters, the
      // quotes and the zero byte have room. If more than 16 characters result, the text is cut
      // again to 14 and the mark.
      std::string text = FittedText(pieces, length < 67 ? std::max(0, length - 3) : -1, false);
      if (text.size() > 16)
        text = FittedText(pieces, 16);
      std::snprintf(buffer, size, "\"%s\"", text.c_str());
    } else if (value.integer == 0) {
      std::snprintf(buffer, size, "NULL");
    } else {
      std::snprintf(buffer, size, "%#lx", static_cast<unsigned long>(uint32_t(value.integer)));
    }
    return 1;
  }
  case TK_FUNCTION: {
    // A function has no value of its own; it is shown by name when reached through a pointer, and
    // the name is looked up by the address the pointer holds.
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
      // A character in single quotes is taken by its code, so 'A' stores 65. Other input for the
      // character types must be a decimal number.
      if (std::strlen(text) == 3 && text[0] == '\'' && text[2] == '\'')
        value.integer = static_cast<unsigned char>(text[1]);
      else if (!ParseDecimal(text, value.integer))
        return 0;
    } else if ((t->word == TE_UNSIGNED || t->word == TE_SIGNED) && SYM_TypeSize(t) == 8) {
      if (!ParseDecimal64(text, t->word == TE_UNSIGNED, value.wide))
        return 0;
      value.isWide = 1;
      // Keeps the 32-bit field equal to the low half of the wide value, as ReadMem does.
      value.integer = int32_t(uint32_t(uint64_t(value.wide)));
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
    // The text must begin with a digit, so neither an enumerator's name nor a negative number is
    // accepted here.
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
    // The array's element count limits the write, so a longer text is cut at the array's end.
    return WriteText(target, at.address, text, ElementCount(t));
  }
  case TK_POINTER:
    if (SYM_IsChar(t->Referenced())) {
      ItemValue pointer{};
      if (!ReadValue(&pointer))
        return 0;
      // For a character pointer the text replaces the characters it points to, and the pointer
      // itself keeps its value. The size of that memory is not known here, so no limit is passed.
      return WriteText(target, uint32_t(pointer.integer), text, -1);
    }
    // For NULL the number is not parsed and value keeps the 0 it was created with. Other texts
    // must be decimal.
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
  // An item cannot be zoomed into itself: the child refers to this item as its parent and would
  // otherwise become its own.
  if (!pointed || pointed == this || !t || t->kind != TK_POINTER)
    return 0;
  ItemInfo child;
  child.kind = IK_POINTED;
  child.name = name;
  // The child follows the pointer through this item each time its address is needed, so this item
  // has to stay alive and in place as long as the child is used.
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
    // A pointer that cannot be read gives 0 and does not stop the zoom; SYM_WhyNoValue can name
    // the reason afterwards.
    child.index = ReadValue(&value) ? value.integer : 0;
  }
  *pointed = child;
  return 1;
}

// An empty result means that no reason was found. The checks follow the ways ReadValue and
// GetAddress reach a value, so a change there may need one here.
std::string SYM_WhyNoValue(ItemInfo &item) {
  ItemValue value{};
  // Placed items come first because they may have no parent, which the next test would report as
  // an unreadable pointer.
  if (item.kind == IK_POINTED && item.placed)
    return item.ReadValue(&value) ? "" : "its memory cannot be read";
  if (item.kind == IK_POINTED) {
    ItemValue pointer{};
    if (!item.parent || !item.parent->ReadValue(&pointer))
      return "the pointer cannot be read";
    Address at{};
    // Just the pointer is tested here; the memory it leads to is not read.
    return item.GetAddress(&at) ? "" : "the pointer cannot be read";
  }
  if (item.kind != IK_VARIABLE && item.kind != IK_PARAMETER)
    return "";
  Location where;
  switch (GetVarLoc(&item, where)) {
  case LOC_NONE:
    return where.why;
  case LOC_ADDRESS:
    // The address is known, and whether the memory there can be read is not tried.
    return "";
  default:
    return item.ReadValue(&value) ? "" : "the registers that hold it cannot be read";
  }
}
