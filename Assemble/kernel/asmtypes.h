// The records that the kernel modules and the target layers share.
#pragma once

#include <cstdint>
#include <cstring>

#include "khash.h"

struct KernelPool;
struct SectionObject;
struct CodeItem;
struct MacroRecord;
struct ItemChunk;

// Where a message is reported: a file, the byte offset in it, the line (1 for the first) and the column.
struct Position {
  const char *file = "";
  int32_t offset = 0;
  int32_t line = 0;
  int32_t column = 0;
};

// One line of source as the kernel assembles it (from a file, or made by a macro expansion).
struct LineRecord {
  Position position;
  int32_t length = 0;   // characters of text, without the terminating zero
  int32_t capacity = 0; // room of text, without the terminating zero
  char *text = nullptr; // zero-terminated
  // The line's number within its own source when the position says another (a line of a macro body is
  // reported at its call, but listed with its number in the body); 0: the position's line.
  int32_t sourceLine = 0;
  bool cut = false; // longer than the reader takes: only its first kLineLimit characters are here
};

// Token kinds.
enum : int32_t {
  TOK_ADD = 0,
  TOK_SUB = 1,
  TOK_MUL = 2,
  TOK_DIV = 3,
  TOK_MOD = 4,
  TOK_AND = 5,
  TOK_OR = 6,
  TOK_XOR = 7,
  TOK_SHL = 8,
  TOK_SHR = 9,
  TOK_LT = 10,
  TOK_LE = 11,
  TOK_GT = 12,
  TOK_GE = 13,
  TOK_EQ = 14,
  TOK_NE = 15,
  TOK_NEG = 16,  // unary minus (made by the evaluator)
  TOK_PLUS = 17, // unary plus (made by the evaluator)
  TOK_NOT = 18,
  TOK_COMPL = 19,
  TOK_PAGE_WORD = 47, // the reserved word "page"
  TOK_STRING = 50,
  TOK_HEX = 51,
  TOK_OCT = 52,
  TOK_BIN = 53,
  TOK_DEC = 54,
  TOK_LPAREN = 60,
  TOK_RPAREN = 61,
  TOK_COMMA = 64,
  TOK_HASH = 65,
  TOK_TARGET_66 = 66, // a target token that may follow an expression in end mode 4
  TOK_LOCATION = 67,
  TOK_FN_PAGE = 68,
  TOK_FN_HIGH = 69,
  TOK_FN_LOW = 70,
  TOK_LBRACKET = 71,
  TOK_RBRACKET = 72,
  TOK_DOT = 73,
  TOK_COLON = 75,
  TOK_ARROW = 76,
  TOK_IDENT = 80,
  TOK_ERROR = 500,
  TOK_END = 1000,
};

struct Token {
  int32_t kind = TOK_END;
  const char *start = nullptr; // first character (digits only for numbers)
  const char *end = nullptr;   // one past the last
  int32_t column = -1;         // offset of the token from the start of the line text
  LineRecord *line = nullptr;
  char quote = 0; // the quote character of a string token
};

// Keyword table entry kinds.
enum : int32_t {
  KW_MACRO = 2,
  KW_RESERVED = 8,
  KW_INSTRUCTION = 9,
  KW_DIRECTIVE = 10,
};

struct KeywordEntry {
  HashEntry header;          // kind KW_*, name
  int32_t code = 0;          // directive code, reserved-word token kind or instruction number
  const void *row = nullptr; // the target's instruction-table row (instructions)
  MacroRecord *macro = nullptr;
};

// Expression classes.
enum : int32_t {
  EXPR_ABSOLUTE = 0,
  EXPR_RELOCATABLE = 1,
  EXPR_IMPORTED = 3,
  EXPR_COMPLEX = 4,
  EXPR_UNKNOWN = 5, // not yet known
  EXPR_ERROR = 6,
};

struct LabelEntry;

struct ExprNode {
  int32_t kind = 0; // operator kind 0..19, or the token kind of a term, or a function kind 68..70
  int32_t column = 0;
  int32_t cls = EXPR_ABSOLUTE;
  int32_t value = 0;
  int32_t stringLength = 0;      // string terms: characters (without the terminating zero)
  char sizeSuffix = 0;           // 'B' or 'W' when the identifier carried ".B" or ".W"
  bool fromLocation : 1 = false; // the value came from the location counter
  // A function node made from an AND with a mask (label&$FF00 as HIGH, label&$FF0000 as PAGE): in a field
  // wider than a byte it stands for the masked address, not for the byte.
  bool fromMask : 1 = false;
  // An absolute value that is the address of a label of an absolute (ORG) section, plus or minus a number:
  // a mask of it is that label's mask, as it is of a label the linker places.
  bool labelAddress : 1 = false;
  // An absolute value that is the page of such a label, plus or minus a number: an operand takes the form
  // of a page as it does for a label the linker places.
  bool labelPage : 1 = false;
  // HIGH, LOW or PAGE of such a label (labelFunction), and one with a number added after it
  // (labelFunctionSum), which a field wider than a byte refuses as it does for a label the linker places.
  bool labelFunction : 1 = false;
  bool labelFunctionSum : 1 = false;
  // Of such a sum: the constant lies outside 0 to 0xFF (PAGE(Far)-1, PAGE(Far)+$100), which a field of the
  // byte alone (the Corla's 9-bit offset of a page) refuses as it does for a label the linker places.
  bool functionConstantOutsideByte : 1 = false;
  // Of such a function (with or without a number after it), or of one folded for a directly written absolute
  // file: the number after it takes the sum out of a byte whatever the function's byte (PAGE(Far)+511), which
  // a byte field tells as it does for a label the linker places (the sum itself is not judged: the linker,
  // which fills the byte, cannot judge it either).
  bool functionConstantBeyondByte : 1 = false;
  const char *text = nullptr;   // string terms: the characters
  LabelEntry *symbol = nullptr; // the label of a term (also of a folded relocatable or imported value)
  ExprNode *left = nullptr;
  ExprNode *right = nullptr;
};
// A large source keeps a node for every operand left open: the small fields fill the room before the
// pointers.
static_assert(sizeof(ExprNode) <= 56);

// Label kinds.
enum : int32_t {
  LBL_NO_OBJECT = 0, // label without code object of its own yet (imported, exported before definition)
  LBL_ABSOLUTE = 1,  // EQU or SET value
  LBL_SECTION = 3,
  LBL_CODE = 4,
  LBL_TYPE = 7,
  LBL_REFERENCED = 11, // referenced, not defined yet
};

struct LabelEntry {
  HashEntry header;                // kind LBL_*, name
  Position position;               // of the definition, or of the first reference
  SectionObject *object = nullptr; // the code object the label names
  SectionObject *section = nullptr;
  int32_t value = 0;         // location or offset in its section
  int32_t absoluteValue = 0; // EQU and SET values
  bool external = false;
  bool isSet = false;          // defined by SET
  bool locationSymbol = false; // an EQU of the location counter
  bool exportedValue = false;  // entered as an exported value before its definition
  int32_t addressSize = 0;     // 1 or 2 (the target's answer for the label's address)
  char versionSuffix[7] = {};  // "_00000".. of a SET label in compatibility mode
  bool versionsExhausted = false;
  LabelEntry *currentVersion = nullptr;
  ExprNode *function = nullptr; // an EQU of a page, high or low function keeps it
};

// Section object kinds and flags.
enum : int32_t {
  SECT_RELOCATABLE = 0,
  SECT_ABSOLUTE = 1,
  SECT_OFFSET = 2,
};
enum : uint32_t {
  OBJ_CODE = 0x1,     // section: holds code or initialised data; object: code object
  OBJ_SPACE = 0x2,    // section: holds reserved space
  OBJ_DATA = 0x4,     // initialised data
  OBJ_RESERVED = 0x8, // object: reserved space
  OBJ_EXPORTED = 0x10,
  OBJ_IMPORTED = 0x20,
  OBJ_SECTION = 0x80,
  OBJ_RELATIVE = 0x100, // defined relative to another object
  OBJ_ABSVALUE = 0x200, // an absolute value
};

struct SectionObject {
  const char *name = nullptr;
  SectionObject *parent = nullptr; // the section of a code object
  int32_t index = -1;              // number in the output; -1 or -2 when none
  int32_t kind = SECT_RELOCATABLE;
  int32_t address = 0;
  int32_t location = 0;
  int32_t highest = 0;
  int32_t size = 0;
  int32_t elementSize = 0;
  int32_t attribute = 2; // 1 short, 2 normal; exported or imported object: its size
  uint32_t flags = 0;
  int32_t valueOffset = 0; // relative objects: offset from the parent; absolute values: the value
  LabelEntry *label = nullptr;
  ItemChunk *firstChunk = nullptr; // the section's code items (sections.h: ForEachItemSlot)
  ItemChunk *lastChunk = nullptr;
  int32_t itemCount = 0;
  int32_t lastItemOffset = 0;      // offset of the item placed last
  SectionObject *next = nullptr;   // next in the object list
  LabelEntry **attached = nullptr; // labels of label-only lines just before a data object (at most 5)
  int32_t attachedCount = 0;
  int32_t symbolNumber = -1;   // object-symbol number given when a fix-up refers to it
  bool itemsUnordered = false; // an item was placed below one placed before it
  // The line whose item took the section past the size an output section may have (kSectionSizeLimit).
  Position beyondLimit;
};

// The part of a code item that only items with a value still open take: the operand expressions, the
// fields they fill (CodeItem::targetWord of the target helpers) and the bytes fix-ups fill. Most items of a
// large source have every value known when they are made and never take one.
struct CodeItemDetail {
  ExprNode *operand[3] = {};
  uint32_t targetWord = 0; // free for the target layer
  uint8_t fixupBytes = 0;  // the bytes (bit i: byte i) that a fix-up recorded for the item fills
};

// A zero detail record from the kernel pool (from a pool of its own while the kernel is not started).
CodeItemDetail *NewCodeItemDetail();

// The number of a file name that code items refer to, and the name of a number (0 is ""). The names are
// kept by pointer: an item gives back the pointer it was given. Forgotten when the kernel's last module
// stops (its items go with its pools).
uint32_t ItemFileNumber(const char *name);
const char *ItemFileName(uint32_t number);

// The operand expressions of a code item, read and written as operand[slot]; they live in the item's
// detail record, made when the first expression is stored.
class CodeItemOperands {
public:
  class Slot {
  public:
    Slot(CodeItemOperands &owner, int slot) : owner_(owner), slot_(slot) {}
    operator ExprNode *() const { return owner_.Get(slot_); }
    ExprNode *operator->() const { return owner_.Get(slot_); }
    Slot &operator=(ExprNode *node) {
      owner_.Set(slot_, node);
      return *this;
    }
    Slot &operator=(const Slot &other) { return *this = static_cast<ExprNode *>(other); }

  private:
    CodeItemOperands &owner_;
    int slot_;
  };

  ExprNode *operator[](int slot) const { return Get(slot); }
  Slot operator[](int slot) { return Slot(*this, slot); }
  ExprNode *Get(int slot) const { return detail ? detail->operand[slot] : nullptr; }
  void Set(int slot, ExprNode *node) {
    if (node || detail)
      Detail().operand[slot] = node;
  }
  CodeItemDetail &Detail() {
    if (!detail)
      detail = NewCodeItemDetail();
    return *detail;
  }

  CodeItemDetail *detail = nullptr;
};

// One instruction or data piece: what the code-generation pass turns into bytes. Items whose bytes are all
// known are packed into their section's store (ItemSlot) unless a listing file shows them; the rest are
// CodeItems, kept small all the same: what only items with open values need is in the detail record behind
// `operand`.
struct CodeItem {
  CodeItem *next = nullptr;         // in the section, ascending offsets
  SectionObject *section = nullptr; // the section it is placed in
  CodeItemOperands operand;         // operand expressions (none when the values are known and stored)
  uint32_t code = 0;                // first to fourth code bytes, the first in the highest occupied byte
  uint32_t extension = 0;           // fifth to eighth code bytes
  int32_t offset = 0;               // in the section
  int32_t line = 0;                 // where the source line is: messages about the item are reported there
  int32_t lineOffset = 0;           // file offset of the line's first character
  uint32_t fileNumber = 0;          // the file of the line (ItemFileNumber)
  int32_t debugLine = 0;            // the line's number in the debug listing
  int16_t number = 0;               // instruction number, or directive code
  int16_t kind = 0;                 // the target's operand mode, or its data, space or placeholder kind
  int16_t size = 0;                 // bytes (1 to 8; data and space items up to 4096 * 4)
  int8_t mode[3] = {};              // operand modes of the target
  uint8_t flags : 7 = 0;            // the target's flags (relocated PC-relative operand, target outside, ...)
  bool written : 1 = false;

  // The item's source position (column 0 of its line).
  Position SourcePosition() const {
    Position p;
    p.file = ItemFileName(fileNumber);
    p.offset = lineOffset;
    p.line = line;
    return p;
  }
  void SetSourcePosition(const Position &p) {
    fileNumber = ItemFileNumber(p.file);
    line = p.line;
    lineOffset = p.offset;
  }
};

// A placed code item in its section's store. An item whose bytes are all known when it is placed (no
// operand left open, no listing file to show it) keeps only what the output needs, here: its bytes, kind,
// place and debug-listing line, 20 bytes against a CodeItem's 64. Any other item is a CodeItem of its own
// and the slot refers to it.
struct ItemSlot {
  int32_t offset = 0;
  int32_t debugLine = 0; // the line's number in the debug listing (packed items)
  uint32_t code = 0;     // packed items: as CodeItem; else the CodeItem's address
  uint32_t extension = 0;
  int16_t size = 0; // packed items: as CodeItem; -1: the slot refers to a CodeItem
  int16_t kind = 0;

  CodeItem *Item() const {
    if (size >= 0)
      return nullptr;
    CodeItem *item;
    uint32_t words[2] = {code, extension};
    std::memcpy(&item, words, sizeof item);
    return item;
  }
  void SetItem(CodeItem *item) {
    uint32_t words[2] = {};
    std::memcpy(words, &item, sizeof item);
    code = words[0];
    extension = words[1];
    size = -1;
  }
};
static_assert(sizeof(CodeItem *) <= 2 * sizeof(uint32_t));
static_assert(sizeof(ItemSlot) == 20);

// A run of slots from the kernel pool; the slots follow the header.
struct ItemChunk {
  ItemChunk *next = nullptr;
  int32_t used = 0;
  int32_t capacity = 0;
  ItemSlot *Slots() { return reinterpret_cast<ItemSlot *>(this + 1); }
};
