#include "valuefields.h"

#include <cstring>
#include <string>

#include "Assemble/writers/object_model.h"
#include "Assemble/writers/relocation_kinds.h"
#include "COMMON/files.h"
#include "codegen.h"
#include "driver.h"
#include "expr.h"
#include "kernel.h"
#include "sections.h"
#include "target.h"

namespace {

// The address of a label in an absolute section, or false.
bool AbsoluteAddress(const LabelEntry *label, int32_t *address) {
  if (!label || !label->section || label->section->kind != SECT_ABSOLUTE)
    return false;
  *address = label->section->address + label->value;
  return true;
}

// How a field's value is used: a plain value, a PC-relative distance, or the address of a direct (8-bit)
// addressing mode.
enum class FieldUse { kValue, kPcRelative, kDirectAddress };

// An AND of a label with the mask of its high byte (&$FF00) or of its page (&$FF0000) in a field wider than
// a byte, or as an address: the masked address, not the byte alone. The fix-up fills the byte at its place
// in the field; the bytes below it hold 0. A field that ends below that byte cannot hold the value (A1411); a
// constant added after the AND is kept where no carry of it can be lost, in a field the byte begins (A1409
// elsewhere, as for HIGH(label)+1). A label whose address is known already takes the same way, with the
// value in place of the fix-up.
bool EmitMaskedAddress(CodeItem *item, SectionObject *section, ExprNode *node, int32_t fieldOffset,
                       int32_t bytes, uint32_t *fieldValue) {
  Position pos = item->SourcePosition();
  int32_t shift = MaskShift(node->kind);
  int32_t at = bytes - 1 - shift / 8; // the byte's place in the big-endian field
  if (at < 0) {
    ReportMaskBeyondField(pos, node->kind, 8 * bytes);
    return false;
  }
  uint32_t outer = static_cast<uint32_t>(SplitFunctionConstant(node).outer);
  if (outer != 0 && at != 0) {
    ReportNumbered(1409, pos);
    return false;
  }
  uint32_t mask = bytes == 4 ? 0xFFFFFFFFu : ((1u << (8 * bytes)) - 1u);
  if (!PrepareForAbsoluteOutput(node, section, pos))
    return false;
  if (node->cls == EXPR_ABSOLUTE) {
    *fieldValue = static_cast<uint32_t>(node->value) & mask; // folded for an absolute file
  } else if (node->cls == EXPR_RELOCATABLE || node->cls == EXPR_IMPORTED) {
    int32_t constant = 0, number = 0;
    ResolveReference(node, section, &constant, &number);
    bool page = node->kind == TOK_FN_PAGE;
    FunctionFixup f = FunctionFixupFor(node, page ? 'x' : 'h', page ? 'X' : 'H');
    RecordFixup(f.letter, item, fieldOffset + at, number, f.value);
    uint32_t share = (static_cast<uint32_t>(f.field) - outer) & 0xFF; // of a constant beyond 16 bits
    *fieldValue = ((share << shift) + outer) & mask;
  } else {
    ReportNumbered(Target().msgComplexRelocatable, pos);
    return false;
  }
  item->written = true;
  return true;
}

// A value as a message shows it: -0X100 for a negative one.
std::string SignedHex(int64_t value) {
  return value < 0 ? STR_Printf("-%#lX", static_cast<unsigned long>(-value))
                   : STR_Printf("%#lX", static_cast<unsigned long>(value));
}

// What a field that does not hold a label's address is given, as a message names it: "Address 0X5000 of N0"
// for the label alone, and for a label plus a number the sum as the sum, never as the label's own address
// ("Address -0XF00, a label plus a number,"). `sum` tells which. A sum folded when both its terms were known
// keeps no label; a label an ORG places keeps its address.
std::string AddressOfField(const ExprNode *node, bool *sum) {
  std::string text = "Address " + SignedHex(node->value);
  const LabelEntry *label = node->symbol;
  bool named = label && label->header.name && label->header.name[0] != '*';
  int32_t address = 0;
  *sum = named ? AbsoluteAddress(label, &address) && address != node->value : node->labelAddress;
  if (!*sum)
    return named ? text + " of " + label->header.name : text;
  if (!named)
    return text + ", a label plus a number,";
  return text + ", " + label->header.name + " (" + SignedHex(address) + ") plus " +
         SignedHex(int64_t{node->value} - address) + ",";
}

// A label's address in a 16-bit field, as the linker takes a label it places: below 0x10000, or in a banked
// model a page's address in the window, which the field names by its window address. Any other is refused
// (A2338), naming what the field reaches, never cut to its low 16 bits.
bool SixteenBitAddressHeld(const ExprNode *node, const Position &pos) {
  if (!IsSixteenBitLabelAddress(node, 2))
    return true;
  const TargetLayer &t = Target();
  bool banked = t.memoryModelLetter && t.memoryModelLetter() != 's';
  PageWindowRange window = banked ? t.pageWindow : PageWindowRange{};
  // The linker's rule (SixteenBitFieldHolds). A page number is a byte: the pages reach 0xFFFFFF.
  if (SixteenBitFieldHolds(node->value, window, 0xFFFFFF))
    return true;
  // A label plus a number (Far+2, Table-2) is placed where the sum, not the label, lies in reach.
  bool sum = false;
  std::string address = AddressOfField(node, &sum);
  std::string place =
      sum ? "place the label where the sum lies from 0 to 0xFFFF" : "place the label below 0x10000";
  std::string reach =
      window.first <= window.last
          ? STR_Printf(
                "a 16-bit address reaches 0 to 0xFFFF, and a page above it at %#lX to %#lX only, which "
                "it names by its address in the window: ",
                static_cast<unsigned long>(window.first), static_cast<unsigned long>(window.last)) +
                place + " or in a page's window"
      : banked ? "a 16-bit address reaches 0 to 0xFFFF only: " + place
               : "a 16-bit address of the small memory model reaches 0 to 0xFFFF only: " + place;
  std::string text = address + " out of range of a 16-bit field: " + reach;
  ReportNumbered(2338, pos, text.c_str());
  return false;
}

bool EmitField(CodeItem *item, SectionObject *section, ExprNode *node, int32_t fieldOffset, int32_t bytes,
               uint32_t *fieldValue, FieldUse use) {
  bool pcRelative = use == FieldUse::kPcRelative;
  Position pos = item->SourcePosition();
  if (!node)
    return false;
  if ((bytes > 1 && !pcRelative) || use == FieldUse::kDirectAddress) {
    // An AND of a label defined further down is made a function only now.
    if (node->cls == EXPR_UNKNOWN)
      Reevaluate(node);
    if (node->fromMask)
      return EmitMaskedAddress(item, section, node, fieldOffset, bytes, fieldValue);
  }
  // Data (DC) tells a value cut by the directive's message, an instruction by the target's.
  bool data = item->kind == Target().dataItemKind;
  // HIGH(Far)+1 in a word: the linker's fix-up fills the last byte, and the sum's carry would not reach the
  // others. One answer wherever the label lies: refused as well where an ORG places the label, or where the
  // absolute file is written directly (before the label's address is folded in).
  if (bytes > 1 && !pcRelative &&
      (node->labelFunctionSum || ((node->cls == EXPR_RELOCATABLE || node->cls == EXPR_IMPORTED) &&
                                  IsFunctionKind(node->kind) && SplitFunctionConstant(node).outer != 0))) {
    ReportNumbered(1409, pos);
    return false;
  }
  if (!pcRelative && !PrepareForAbsoluteOutput(node, section, pos))
    return false;
  if (node->cls == EXPR_UNKNOWN)
    Reevaluate(node);
  if (node->cls == EXPR_COMPLEX || node->cls == EXPR_UNKNOWN || node->cls == EXPR_ERROR) {
    ReportNumbered(Target().msgComplexRelocatable, pos);
    return false;
  }
  // Every value that reaches a field here is final now, whatever way it came (a label defined further down
  // or above, an ORG's or the linker's): judged by one rule (a number known when its line was read was
  // judged there, and has no expression).
  if (bytes == 1 && use == FieldUse::kValue && ByteFieldTruncated(node))
    ReportNumbered(data ? 2328 : Target().msgTruncatedOneByte, pos);
  uint32_t mask = bytes == 4 ? 0xFFFFFFFFu : ((1u << (8 * bytes)) - 1u);
  if (pcRelative) {
    int32_t constant = 0, number = 0;
    ResolveReference(node, section, &constant, &number);
    // A label of an absolute section is taken at its address, which the fix-up's symbol brings again: the
    // constant keeps only what the expression adds to it.
    int32_t address = 0;
    if (node->cls == EXPR_ABSOLUTE && AbsoluteAddress(node->symbol, &address))
      constant = static_cast<int32_t>(static_cast<uint32_t>(constant) - static_cast<uint32_t>(address));
    int32_t value = constant + fieldOffset - item->size;
    RecordFixup(bytes == 1 ? 'b' : 'B', item, fieldOffset, number, value);
    *fieldValue = static_cast<uint32_t>(value) & mask;
  } else if (node->cls == EXPR_RELOCATABLE || node->cls == EXPR_IMPORTED) {
    int32_t constant = 0, number = 0;
    ResolveReference(node, section, &constant, &number);
    char letter = bytes == 1 ? '1' : bytes == 2 ? '2' : '4';
    int32_t fixupValue = constant;
    int32_t at = fieldOffset;
    bool lastByte = false;
    if (node->kind == TOK_FN_PAGE) {
      letter = 'x';
      lastByte = true;
    } else if (node->kind == TOK_FN_HIGH) {
      letter = 'h';
      lastByte = true;
    } else if (node->kind == TOK_FN_LOW) {
      letter = '1';
      lastByte = true;
    } else if (use == FieldUse::kDirectAddress) {
      // The linker refuses an address that does not fit the byte, where the plain byte would silently take
      // its low byte; the fix-up carries the whole constant part, so a sum below the page is refused too.
      letter = 'd';
      // The byte keeps only the low byte of the constant part, so the linker cannot see an excess that no
      // placement makes fit (a direct address forced on Flag+$100): told here, as for a number.
      if (!ShortFieldConstantCarried(node, ShortField::kDirect, constant, pos))
        return false;
      if (constant > 0xFF)
        ReportNumbered(Target().msgTruncatedOneByte, pos);
    }
    bool pageOfConstant = bytes == 1 && node->kind == TOK_FN_PAGE && !node->symbol;
    if ((node->kind == TOK_FN_PAGE && !pageOfConstant) || node->kind == TOK_FN_HIGH) {
      FunctionFixup f = FunctionFixupFor(node, letter, node->kind == TOK_FN_PAGE ? 'X' : 'H');
      letter = f.letter;
      fixupValue = f.value;
      constant = f.field;
    } else if (node->kind == TOK_FN_LOW) {
      // Only the low byte of the label's constant counts: more would reach the bytes before the fix-up's in
      // a wider field (DC.W LOW(Far-1)).
      FunctionConstants parts = SplitFunctionConstant(node);
      constant = static_cast<int32_t>((static_cast<uint32_t>(parts.inner) & 0xFF) +
                                      static_cast<uint32_t>(parts.outer));
      fixupValue = constant;
    }
    if (lastByte)
      at += bytes - 1; // the fields are big-endian: the byte is the field's last
    if (!pageOfConstant)
      RecordFixup(letter, item, at, number, fixupValue);
    *fieldValue = static_cast<uint32_t>(constant) & mask;
  } else {
    // A named code label counts as referenced (it becomes a symbol); the hidden labels of "*" do not.
    if (node->symbol && node->symbol->header.kind == LBL_CODE && node->symbol->header.name[0] != '*') {
      int32_t constant = 0, number = 0;
      ResolveReference(node, section, &constant, &number); // the label counts as referenced
    }
    if (use == FieldUse::kDirectAddress &&
        !ShortFieldHeld(node, ShortField::kDirect, Target().msgTruncatedOneByte, pos))
      return false;
    if (bytes == 2 && use == FieldUse::kValue) {
      if (!SixteenBitAddressHeld(node, pos))
        return false;
      if (!IsSixteenBitLabelAddress(node, 2) && !FitsWord(node->value))
        ReportNumbered(data ? 2328 : Target().msgTruncatedTwoBytes, pos);
    }
    *fieldValue = static_cast<uint32_t>(FieldValue(*node, bytes)) & mask;
  }
  item->written = true;
  return true;
}

} // namespace

bool IsSixteenBitLabelAddress(const ExprNode *node, int32_t bytes) {
  return bytes == 2 && Target().sixteenBitAddressFields && node->cls == EXPR_ABSOLUTE && node->labelAddress &&
         !node->fromMask && !IsFunctionKind(node->kind);
}

bool ShortFieldHeld(const ExprNode *node, ShortField field, int32_t truncated, const Position &position) {
  int64_t value = node->value;
  // The address of a label an ORG places, plus or minus a number: the field's address, or no address.
  bool label = node->labelAddress && !node->fromMask;
  struct Reach {
    int64_t low, high;
    const char *field;
    const char *advice;
    const char *sumAdvice; // of a label plus a number
  };
  static constexpr Reach kReaches[] = {
      {0, 0xFF, "an 8-bit address field (a direct address, an 8-bit offset), which reaches 0 to 0xFF",
       "place the label below 0x100, or take the 16-bit form (leave out '<')",
       "place the label where the sum lies from 0 to 0xFF, or take the 16-bit form (leave out '<')"},
      {-16, 15, "a 5-bit offset, which reaches -16 to 15", "take a wider offset", "take a wider offset"},
      {-0x100, 0xFF, "a 9-bit offset, which reaches -256 to 255", "take the 16-bit offset (leave out '<')",
       "take the 16-bit offset (leave out '<')"},
  };
  const Reach &reach = kReaches[static_cast<size_t>(field)];
  // A number takes the field as a byte does, -0x80 too (a negative direct address is its low byte).
  int64_t low = field == ShortField::kDirect && !label ? -0x80 : reach.low;
  if (value >= low && value <= reach.high)
    return true;
  if (!label) {
    ReportNumbered(truncated, position);
    return true;
  }
  // A label plus a number (N0+2) is placed where the sum, not the label, lies in reach.
  bool sum = false;
  std::string address = AddressOfField(node, &sum);
  std::string text =
      address + " out of range of " + reach.field + ": " + (sum ? reach.sumAdvice : reach.advice);
  ReportNumbered(2338, position, text.c_str());
  return false;
}

bool ShortFieldConstantCarried(const ExprNode *node, ShortField field, int32_t constant,
                               const Position &position) {
  struct Carried {
    int32_t low, high;
    const char *field;
  };
  static constexpr Carried kCarried[] = {
      {-0x8000, 0x7FFF, "a direct address (an 8-bit offset)"},
      {-16, 15, "a 5-bit offset"},
      {-0x100, 0xFF, "a 9-bit offset"},
  };
  const Carried &carried = kCarried[static_cast<size_t>(field)];
  if (constant >= carried.low && constant <= carried.high)
    return true;
  std::string label = node->symbol && node->symbol->header.name ? node->symbol->header.name : "the label";
  std::string text =
      "Constant " + SignedHex(constant) + " added to " + label + " out of range of " + carried.field +
      " of a label the linker places, whose fix-up carries " + SignedHex(carried.low) + " to " +
      SignedHex(carried.high) + ": the linker would judge another sum; " +
      (field == ShortField::kOffset5 ? "take a wider offset" : "take the 16-bit form (leave out '<')");
  ReportNumbered(2338, position, text.c_str());
  return false;
}

int32_t LabelAddressSize(const LabelEntry *label) {
  if (!label)
    return 2;
  if (label->object && (label->object->flags & OBJ_IMPORTED))
    return label->object->attribute == 1 ? 1 : 2;
  if (label->section && label->section->kind == SECT_RELOCATABLE)
    return label->section->attribute == 1 ? 1 : 2;
  return label->addressSize == 1 ? 1 : 2;
}

bool ByteFieldTruncated(const ExprNode *node) {
  if (node->cls == EXPR_RELOCATABLE || node->cls == EXPR_IMPORTED) {
    // HIGH, LOW or PAGE of a label the linker places: its byte (0 to 0xFF), and a constant after it that
    // takes the sum out of a byte whatever that byte is (PAGE(Far)+511); one that some byte brings back into
    // it is the link's (PAGE(Far)-190 is -128 for the page 0x3E).
    if (IsFunctionKind(node->kind))
      return ConstantBeyondByte(SplitFunctionConstant(node).outer);
    // A direct-page variable's address is a byte; any other label's has 16 bits.
    return LabelAddressSize(node->symbol) != 1 || !FitsByte(node->value);
  }
  if (node->cls != EXPR_ABSOLUTE)
    return false;
  // The same of a label an ORG places (or of one folded for a directly written absolute file): by the number
  // after the function, not by the sum, which the linker could not judge.
  if (IsAbsoluteMask(node))
    return ConstantBeyondByte(MaskConstant(*node));
  if (node->labelFunction || node->labelFunctionSum)
    return node->functionConstantBeyondByte;
  return !FitsByte(node->value);
}

FunctionConstants SplitFunctionConstant(const ExprNode *node) {
  FunctionConstants parts;
  if (IsAbsoluteMask(node)) {
    parts.inner = node->left->value;
    parts.outer = MaskConstant(*node);
    return parts;
  }
  const ExprNode *n = IsFunctionKind(node->kind) && node->left ? node->left : node;
  if (n->cls == EXPR_ABSOLUTE || n->cls == EXPR_RELOCATABLE || n->cls == EXPR_IMPORTED)
    parts.inner = n->value;
  if (n != node)
    parts.outer = node->value;
  return parts;
}

FunctionFixup FunctionFixupFor(const ExprNode *node, char plain, char ofSum) {
  FunctionConstants parts = SplitFunctionConstant(node);
  if (parts.inner == 0)
    return FunctionFixup{plain, parts.outer, parts.outer};
  ShiftedSumParts split = ShiftedSumSplit(parts.inner, node->kind == TOK_FN_PAGE ? 16 : 8);
  // The function's result is a byte: of the constant's part beyond 16 bits only what reaches it counts.
  int32_t field =
      static_cast<int32_t>(static_cast<uint32_t>(parts.outer) + (static_cast<uint32_t>(split.field) & 0xFF));
  return FunctionFixup{ofSum, split.addend, field};
}

void ReportMaskBeyondField(const Position &position, int32_t kind, int32_t bits) {
  bool page = kind == TOK_FN_PAGE;
  int32_t first = MaskShift(kind);
  ReportNumbered(1411, position, page ? "page" : "high byte", page ? "$FF0000" : "$FF00", first, first + 7,
                 bits,
                 page ? "a byte takes the page (PAGE(label), or the mask in a byte of data or an 8-bit "
                        "immediate), 32 bits the masked address (DC.L); no address of 16 bits holds it"
                      : "as an address the mask is the masked address, which takes the extended form: leave "
                        "out '<' (or take the high byte as a value, #HIGH(label))");
}

void CheckByteRange(int32_t value, const Position &position) {
  if (value < -128 || value > 127)
    ReportNumbered(1401, position);
}

void CheckWordRange(int32_t value, const Position &position) {
  if (value < -32768 || value > 32767)
    ReportNumbered(1402, position);
}

bool CheckResolvable(ExprNode *node, const Position &position) {
  if (!node)
    return false;
  if (node->cls == EXPR_UNKNOWN)
    Reevaluate(node);
  if (node->cls == EXPR_COMPLEX) {
    Position at = position;
    at.offset += node->column - at.column;
    at.column = node->column;
    ReportNumbered(Target().msgComplexRelocatable, at);
    return false;
  }
  return true;
}

bool CheckPcRelativeTarget(ExprNode *node, SectionObject *current, bool *needsFixup,
                           const Position &position) {
  *needsFixup = false;
  if (!node)
    return false;
  // A sum with a label defined further down (Table+2) is still a tree here: only the folded node names the
  // label, and without it a target in another section would be taken for one in the item's own.
  if (node->cls == EXPR_UNKNOWN)
    Reevaluate(node);
  LabelEntry *label = node->symbol;
  if (label && label->header.name && label->header.name[0] != '*') {
    int32_t constant = 0, number = 0;
    ResolveReference(node, current, &constant, &number);
  }
  if (node->cls == EXPR_RELOCATABLE && current && current->kind == SECT_ABSOLUTE && label && label->section &&
      label->section->kind == SECT_ABSOLUTE) {
    node->value += label->section->address + label->value;
    node->cls = EXPR_ABSOLUTE;
  }
  if (node->cls == EXPR_COMPLEX) {
    ReportNumbered(Target().msgComplexRelocatable, position);
    return false;
  }
  bool currentAbsolute = current && current->kind == SECT_ABSOLUTE;
  if (node->cls == EXPR_ABSOLUTE && !currentAbsolute && (!label || label->header.kind != LBL_CODE)) {
    ReportNumbered(1410, position);
    return false;
  }
  *needsFixup = node->cls == EXPR_IMPORTED || (node->cls == EXPR_ABSOLUTE && !currentAbsolute) ||
                (node->cls == EXPR_RELOCATABLE && label && label->section != current);
  return true;
}

SectionObject *LabelCodeObject(LabelEntry *label) {
  if (label->object)
    return label->object;
  // The object is named "_" and the label's name (put together on the stack when it is short).
  size_t length = std::strlen(label->header.name);
  char shortName[64];
  std::string longName;
  char *name = shortName;
  if (length + 2 > sizeof shortName) {
    longName.resize(length + 1);
    name = longName.data();
  }
  name[0] = '_';
  std::memcpy(name + 1, label->header.name, length);
  name[length + 1] = 0;
  SectionObject *s = label->section;
  SectionObject *o = NewCodeObject(name, s, label->value);
  o->flags = OBJ_CODE;
  o->attribute = s ? s->attribute : 2;
  o->label = label;
  label->object = o;
  return o;
}

void ResolveReference(ExprNode *node, SectionObject *current, int32_t *constant, int32_t *symbolNumber) {
  *constant = 0;
  *symbolNumber = 0;
  if (!node)
    return;
  ExprNode *n = IsFunctionKind(node->kind) && node->left ? node->left : node;
  LabelEntry *label = n->symbol ? n->symbol : node->symbol;
  if (!label)
    return;
  if (n->cls == EXPR_ABSOLUTE || n->cls == EXPR_RELOCATABLE || n->cls == EXPR_IMPORTED)
    *constant += n->value;
  if (n != node)
    *constant += node->value; // added to the function's result (PAGE(Far)+1)
  if (label->currentVersion)
    label = label->currentVersion;
  SectionObject *o = LabelCodeObject(label);
  if (o->symbolNumber < 0)
    o->symbolNumber = NextObjectSymbolNumber();
  *symbolNumber = o->symbolNumber;
  (void)current;
}

void FoldForAbsoluteOutput(ExprNode *node) {
  if (!node)
    return;
  if (node->cls == EXPR_UNKNOWN)
    Reevaluate(node);
  // A known mask of a label stays one: its field takes it (FieldValue).
  if (!IsFunctionKind(node->kind) || node->cls == EXPR_ABSOLUTE)
    return;
  ExprNode *arg = node->left;
  int32_t value = 0;
  if (arg && arg->cls == EXPR_ABSOLUTE)
    value = arg->value;
  else if (arg && AbsoluteAddress(arg->symbol, &value))
    value += arg->value;
  else if (!arg && node->cls == EXPR_ABSOLUTE)
    return;
  else
    return;
  // The node's own value is a constant added to the function's result (PAGE(Far)+1).
  int32_t result = FunctionResult(*node, value);
  node->labelFunction = true;
  node->functionConstantBeyondByte = ConstantBeyondByte(node->value);
  node->value = static_cast<int32_t>(static_cast<uint32_t>(result) + static_cast<uint32_t>(node->value));
  node->cls = EXPR_ABSOLUTE;
  node->kind = TOK_DEC;
  node->symbol = nullptr;
  node->fromMask = false;
}

int32_t DistanceToTarget(const CodeItem *item, const ExprNode *node) {
  const SectionObject *section = item->section;
  bool absolute = node->cls == EXPR_ABSOLUTE;
  // Counted as the 32-bit addresses wrap: the end of an item at the end of the space lies past it.
  uint32_t target = static_cast<uint32_t>(node->value);
  if (!absolute && node->symbol)
    target += static_cast<uint32_t>(node->symbol->value);
  uint32_t here = static_cast<uint32_t>(section && section->kind == SECT_ABSOLUTE ? section->address : 0) +
                  static_cast<uint32_t>(item->offset);
  return static_cast<int32_t>(target - (here + static_cast<uint32_t>(item->size)));
}

int32_t WrappedDistanceToTarget(const CodeItem *item, const ExprNode *node) {
  int32_t distance = DistanceToTarget(item, node);
  const SectionObject *section = item->section;
  const TargetLayer &t = Target();
  if (!section || section->kind != SECT_ABSOLUTE || (t.memoryModelLetter && t.memoryModelLetter() != 's'))
    return distance;
  int64_t end = int64_t{section->address} + item->offset + item->size;
  int64_t target = end + distance;
  if (section->address < 0 || end > 0x10000 || target < 0 || target > 0xFFFF)
    return distance;
  return static_cast<int16_t>(static_cast<uint16_t>(distance));
}

bool PrepareForAbsoluteOutput(ExprNode *node, SectionObject *section, const Position &position) {
  if (!AbsoluteFileWanted())
    return true;
  FoldForAbsoluteOutput(node);
  if (node->cls != EXPR_ABSOLUTE && node->symbol) {
    int32_t constant = 0, number = 0;
    ResolveReference(node, section, &constant, &number);
    if (!ResolveAbsoluteSection(node)) {
      ReportNumbered(1054, position);
      return false;
    }
  }
  return true;
}

bool EmitByte(CodeItem *item, SectionObject *section, ExprNode *node, int32_t fieldOffset,
              uint32_t *fieldValue, bool pcRelative) {
  return EmitField(item, section, node, fieldOffset, 1, fieldValue,
                   pcRelative ? FieldUse::kPcRelative : FieldUse::kValue);
}

bool EmitDirectAddress(CodeItem *item, SectionObject *section, ExprNode *node, int32_t fieldOffset,
                       uint32_t *fieldValue) {
  return EmitField(item, section, node, fieldOffset, 1, fieldValue, FieldUse::kDirectAddress);
}

bool EmitWord(CodeItem *item, SectionObject *section, ExprNode *node, int32_t fieldOffset,
              uint32_t *fieldValue, bool pcRelative) {
  return EmitField(item, section, node, fieldOffset, 2, fieldValue,
                   pcRelative ? FieldUse::kPcRelative : FieldUse::kValue);
}

bool EmitLong(CodeItem *item, SectionObject *section, ExprNode *node, int32_t fieldOffset,
              uint32_t *fieldValue) {
  return EmitField(item, section, node, fieldOffset, 4, fieldValue, FieldUse::kValue);
}

void RecordFixup(char letter, CodeItem *item, int32_t fieldOffset, int32_t symbolNumber, int32_t value) {
  if (ObjectModel *model = CurrentObjectModel())
    model->AddFixup(letter, static_cast<uint32_t>(item->offset + fieldOffset),
                    static_cast<uint32_t>(symbolNumber), value);
  // The listing shows the bytes the fix-up fills as "x".
  int32_t width = letter == '4' ? 4 : (letter == '2' || letter == 'B' || letter == 'n') ? 2 : 1;
  for (int32_t i = fieldOffset; i < fieldOffset + width; ++i)
    if (i >= 0 && i < 8)
      item->operand.Detail().fixupBytes |= static_cast<uint8_t>(1u << i);
}

void PutBigEndian(uint8_t *bytes, int32_t offset, int32_t size, uint32_t value) {
  for (int32_t i = 0; i < size; ++i)
    bytes[offset + i] = static_cast<uint8_t>(value >> (8 * (size - 1 - i)));
}

bool EmitKernelItem(CodeItem *item, uint8_t *sectionBytes) {
  const TargetLayer &t = Target();
  if (item->kind == t.spaceItemKind || item->kind == t.placeholderItemKind)
    return true;
  if (item->kind != t.dataItemKind)
    return false;
  uint32_t value = item->code;
  if (item->operand[0] &&
      !EmitField(item, item->section, item->operand[0], 0, item->size, &value, FieldUse::kValue))
    return true;
  PutBigEndian(sectionBytes, item->offset, item->size, value);
  item->written = true;
  return true;
}
