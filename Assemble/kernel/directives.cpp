/*
 * Carries out directive lines. ProcessDirective settles what becomes of a label on the line, lists
 * the line, and passes it to RunDirective, which picks the handler by code. Handlers read operands
 * through the lexer's current token, and many finish by checking that nothing is left on the line.
 * Data and space directives get a code object from DataObject and add items at the current
 * location; EQU and versioned SET share DefineEquSymbol; section directives find or make a section
 * and make it current. The one variable kept between lines is the entry-point object, which
 * DirectivesStart clears and ABSENTRY sets.
 */
#include "directives.h"

#include <cstring>
#include <string>

#include "conditional.h"
#include "driver.h"
#include "expr.h"
#include "kernel.h"
#include "kpools.h"
#include "labels.h"
#include "lexer.h"
#include "listrec.h"
#include "macros.h"
#include "sections.h"
#include "source.h"
#include "target.h"
#include "valuefields.h"

namespace {

// Object of the latest ABSENTRY label, null until one is met. A later ABSENTRY replaces it without
// a report.
SectionObject *g_entryPoint = nullptr;

// Who deals with the label of a directive line. Uses: the handler reads it itself. Ignored: 2323
// is reported and the directive still runs. Defined: it becomes an ordinary code label before the
// handler starts.
enum class LabelRule { Uses, Ignored, Defined };

// Codes not named here, such as EVEN or the IF family, fall to Defined. A directive that gives its
// label a meaning of its own belongs in the first group: were EQU missing there, its label would
// already be a code label when DefineEquSymbol looks it up, and each EQU would report 2326.
LabelRule RuleOf(int32_t code) {
  switch (code) {
  case DIR_MACRO:
  case DIR_EQU:
  case DIR_SET:
  case DIR_SECTION:
  case DIR_DS:
  case DIR_DC:
  case DIR_FCB:
  case DIR_FCC:
  case DIR_FDB:
  case DIR_DCW:
  case DIR_DCB:
  case DIR_DCL:
  case DIR_RMB:
    return LabelRule::Uses;
  case DIR_ENDM:
  case DIR_INCLUDE:
  case DIR_ELSEIF_TYPE:
  case DIR_ELSE:
  case DIR_ENDIF:
  case DIR_MEXIT:
  case DIR_FAIL:
  case DIR_CLIST:
  case DIR_END:
  case DIR_LIST:
  case DIR_MLIST:
  case DIR_NOLIST:
  case DIR_NOL:
  case DIR_OFFSET:
  case DIR_ORG:
  case DIR_NOPAGE:
  case DIR_PAGE:
  case DIR_PLEN:
  case DIR_LLEN:
  case DIR_SPC:
  case DIR_TABS:
  case DIR_TITLE:
  case DIR_TTL:
    return LabelRule::Ignored;
  default:
    return LabelRule::Defined;
  }
}

// False for MEXIT and the directives that steer the listing. Such a line still goes to ListLine,
// with the negated answer as its second argument.
bool IsListed(int32_t code) {
  switch (code) {
  case DIR_MEXIT:
  case DIR_CLIST:
  case DIR_LIST:
  case DIR_MLIST:
  case DIR_NOLIST:
  case DIR_NOL:
  case DIR_NOPAGE:
  case DIR_PAGE:
  case DIR_PLEN:
  case DIR_LLEN:
  case DIR_SPC:
  case DIR_TABS:
    return false;
  default:
    return true;
  }
}

// Reports leftover operands but stops nothing: a directive that checks first, such as EVEN, still
// does its work after the 2325.
void EndCheck() {
  if (CurrentToken().kind != TOK_END)
    ReportNumberedAtToken(2325);
}

Position LinePosition(LineRecord *line) { return line ? line->position : Position{}; }

// Skips blanks and reads the next operand's first token: "*" or a lone "$" (before a blank, the end, a sign
// or the comma of the next operand) is the location counter.
void ScanOperandStart() {
  // Works on the raw cursor because the meaning of "*" or "$" depends on standing at the start of
  // an operand, which ScanToken is not told.
  const char *p = LexCursor();
  while (IsBlank(*p))
    ++p;
  // The character after a "$" only: at the line's end (a list ending in a comma) nothing follows the zero,
  // and a line made by a macro expansion has no room past it.
  signed char next = *p == '$' ? static_cast<signed char>(p[1]) : 0;
  // In "$,1" the "$" is the location, while in "$1F" the digit sends it to ScanToken as the start
  // of a number. The signed comparison puts the line's end, blanks and bytes from 0x80 up below
  // '!'.
  if (*p == '*' || (*p == '$' && (next < '!' || next == '+' || next == '-' || next == ','))) {
    // The token is made by hand, so the cursor must be moved past its one character as well, or
    // the next scan would read it again.
    SetCurrentToken(TOK_LOCATION, p, p + 1);
    LexSetCursor(p + 1);
  } else {
    LexSetCursor(p);
    ScanToken();
  }
}

// The label Main gets the object _Main. MakeSection names its sections without the underscore, so
// a label's object and a section of the same name stay apart.
std::string ObjectName(std::string_view labelName) { return '_' + std::string(labelName); }

// Picks the address size from where the object stands. In a relocatable section, or with no
// section, the attribute stays as it was, as the final address is not known here.
void SetObjectAttribute(SectionObject *o, SectionObject *s) {
  if (!s)
    return;
  // The sum is made in 64 bits, so a high section address plus the location cannot overflow before
  // its size is judged.
  if (s->kind == SECT_ABSOLUTE)
    o->attribute = AbsoluteAddressSize(int64_t{s->address} + o->location);
  else if (s->kind == SECT_OFFSET)
    o->attribute = RelativeAddressSize(o->location);
}

// Whether a pending label (of a label-only line just before a data object) stands where the object begins
// and can name it: a label left elsewhere (in the offset section that the data directive ended) cannot, nor
// one whose object holds something already.
bool Attachable(const LabelEntry *label, const SectionObject *section, int32_t location) {
  if (!label || label->header.kind != LBL_CODE || label->section != section || label->value != location)
    return false;
  const SectionObject *o = label->object;
  // A label without an object passes, as DataObject makes one for it. An existing object passes
  // only while it is empty and is neither imported, a fixed value nor a section.
  return !o ||
         (o->size == 0 && o->itemCount == 0 && !(o->flags & (OBJ_IMPORTED | OBJ_ABSVALUE | OBJ_SECTION)));
}

// The code object of a data or space directive: named by the line's label, else by the first label of the
// label-only lines just before it, else by a generated "_VAR" name. The further labels of those lines become
// symbols at the object's address.
SectionObject *DataObject(LineRecord *line, const FieldRecord &f) {
  SectionObject *s = CurrentSection();
  int32_t location = CurrentLocation();
  LabelEntry *label = nullptr;
  if (!f.hasLabel)
    for (int32_t i = 0; i < PendingLabelCount() && !label; ++i)
      if (Attachable(PendingLabel(i), s, location))
        label = PendingLabel(i);
  std::string name;
  // A pending label was defined by its own line, so only its name is taken here. The other branch
  // has to find or create the label and define it.
  if (label) {
    name = label->header.name;
  } else {
    if (f.hasLabel)
      name = std::string(f.Label());
    else if (!GeneratedName("_VAR", name)) {
      ReportNumbered(2338, LinePosition(line), "Generated name counter exceeds 99999");
      return nullptr;
    }
    bool created = false;
    label = FindLabel(name, true, LinePosition(line), &created);
    if (!label)
      return nullptr;
    // A name may be met before its definition in two ways: used in an expression, or exported by
    // XDEF. Both are still open to be defined; any other existing label is a duplicate and gets
    // 2326.
    bool waiting =
        label->header.kind == LBL_REFERENCED || (label->header.kind == LBL_NO_OBJECT && label->exportedValue);
    if (!created && !waiting) {
      ReportNumbered(2326, LinePosition(line));
      return nullptr;
    }
    label = DefineFoundLabel(label, LBL_CODE, LinePosition(line));
  }
  SectionObject *o = label->object;
  // A label exported earlier can already have an object. It is kept, so that its exported flag is
  // not lost.
  if (!o) {
    o = NewCodeObject(ObjectName(name).c_str(), s, location);
    o->label = label;
    label->object = o;
  }
  // The pending labels are recorded once per object, the naming label among them. The array has
  // room for five, which the pending list must not exceed.
  if (PendingLabelCount() > 0 && !o->attached) {
    o->attached = static_cast<LabelEntry **>(KMEM_Alloc(KMEM_MainPool(), 5 * sizeof(LabelEntry *)));
    for (int32_t i = 0; i < PendingLabelCount(); ++i) {
      LabelEntry *pending = PendingLabel(i);
      o->attached[o->attachedCount++] = pending;
      // Gives each further label that stands at this address an object of its own. One that stands
      // elsewhere, or has an object already, is only recorded in the attached list.
      if (pending != label && Attachable(pending, s, location) && !pending->object) {
        pending->object = NewCodeObject(ObjectName(pending->header.name).c_str(), s, location);
        pending->object->label = pending;
      }
    }
  }
  SetObjectAttribute(o, s);
  return o;
}

// Reserves a byte only in a section marked as space that holds neither code nor data. Any other
// section, one with no flags yet included, gets a real zero byte.
void FillerByte() {
  SectionObject *s = CurrentSection();
  if (!s)
    return;
  if ((s->flags & (OBJ_CODE | OBJ_DATA)) || !(s->flags & OBJ_SPACE))
    AddDataItem(0, 1, nullptr);
  else
    AddSpaceItem(1);
}

// Adds filler until the location is a multiple of n: from 5 with n = 4, three bytes lead to 8. The
// caller must pass n above zero, since it is used as a divisor.
void Align(int32_t n) {
  // A filler byte that is refused (past the end of the address space) does not move the location: one error,
  // then the alignment ends.
  while (CurrentLocation() % n != 0) {
    int32_t before = CurrentLocation();
    FillerByte();
    if (CurrentLocation() == before)
      break;
  }
}

// Directives whose name fixes the element size ignore the size suffix. DC and DS take it from the
// suffix, a byte when there is none.
int32_t ElementSize(int32_t code, char sizeChar) {
  switch (code) {
  case DIR_FCB:
  case DIR_FCC:
  case DIR_RMB:
    return 1;
  case DIR_FDB:
  case DIR_DCW:
    return 2;
  case DIR_DCL:
    return 4;
  default:
    return DataSizeDefaultByte(sizeChar);
  }
}

// Whether a number fits an item of `size` bytes, read as signed or as unsigned: -1 is a byte, -129 and 256
// are not.
bool FitsItem(int32_t v, int32_t size) {
  if (size == 1)
    return FitsByte(v);
  if (size == 2)
    return FitsWord(v);
  // A 4-byte item holds every int32_t, so there is nothing to refuse.
  return true;
}

// Adds one operand as an item and settles who owns the node. Where the value is left to the field
// or the linker, the node goes along with the item and must not be released here; a plain number
// is stored by itself and its node released.
void EmitValue(ExprNode *n, int32_t size) {
  if (n->fromMask || (n->labelFunctionSum && size > 1)) {
    // A label's mask: its byte, or the masked address, is the field's to decide (with its refusals); so is
    // a byte of a label with a constant after it (refused in a wider field).
    AddDataItem(FieldValue(*n, size), size, n);
  } else if (n->cls == EXPR_ABSOLUTE && !IsSixteenBitLabelAddress(n, size)) {
    int32_t v = n->value;
    // A byte by the byte field's rule (HIGH(Table)+1 told by its number, as the linker's byte is).
    if (size == 1 ? ByteFieldTruncated(n) : !FitsItem(v, size))
      ReportNumberedAtToken(2328);
    // The item is added even after 2328, so the locations of the lines that follow do not shift
    // because of the error.
    AddDataItem(v, size, nullptr);
    ReleaseExpression(n);
  } else {
    AddDataItem(n->value, size, n);
  }
}

// Handles DC, FCB, FDB, DCW and DCL: a list of strings and expressions separated by commas. Offset
// mode is ended before DataObject is called, because that places the object in whatever section is
// current.
void DcDirective(int32_t code, LineRecord *line, const FieldRecord &f) {
  EndOffsetMode();
  SectionObject *o = DataObject(line, f);
  if (!o)
    return;
  int32_t size = ElementSize(code, f.sizeChar);
  o->elementSize = size;
  o->flags |= OBJ_DATA;
  for (bool first = true;; first = false) {
    // The first operand's token is already current on entry. Those after a comma are read here, so
    // that "*" and a lone "$" mean the location there too.
    if (!first)
      ScanOperandStart();
    const Token &t = CurrentToken();
    // A single character in single quotes is a number and goes to the expression branch, so 'A'+1
    // works as an operand. Other strings are laid down byte by byte.
    if (t.kind == TOK_STRING && !(t.quote == '\'' && t.end - t.start == 1)) {
      int32_t n = StringLength();
      std::string text(StringBuffer(), static_cast<size_t>(n));
      // Zeros go before the text to fill whole elements. Five characters in DCL give (4 - 5 % 4) %
      // 4 = 3 zeros and 8 bytes in all; the outer remainder turns a full 4 into 0 when the text
      // already fits.
      for (int32_t pad = (size - n % size) % size; pad > 0; --pad)
        AddDataItem(0, 1, nullptr);
      for (char c : text)
        AddDataItem(static_cast<unsigned char>(c), 1, nullptr);
      ScanToken();
    } else {
      ExprNode *n = Evaluate(END_NONE);
      if (!n)
        return;
      if (n->cls == EXPR_COMPLEX) {
        ReportNumberedAtToken(Target().msgComplexRelocatable);
        ReleaseExpression(n);
        return;
      }
      EmitValue(n, size);
    }
    if (CurrentToken().kind != TOK_COMMA)
      break;
  }
  // The size is the distance the location moved, so it takes in the padding as well as the
  // operands.
  o->size = CurrentLocation() - o->location;
  EndCheck();
}

// Handles DCB: a count, a comma and one value that is repeated. Count and comma are checked before
// the value is read, so a bad count gives one error and no items.
void DcbDirective(LineRecord *line, const FieldRecord &f) {
  EndOffsetMode();
  SectionObject *o = DataObject(line, f);
  if (!o)
    return;
  int32_t size = DataSizeDefaultByte(f.sizeChar);
  o->elementSize = size;
  o->flags |= OBJ_DATA;
  ExprNode *countNode = EvaluateAbsolute(END_NONE);
  if (!countNode)
    return;
  int32_t count = countNode->value;
  ReleaseExpression(countNode);
  if (CurrentToken().kind != TOK_COMMA) {
    ReportNumberedAtToken(Target().msgCommaExpected);
    return;
  }
  if (count < 1) {
    ReportNumberedAtToken(2320);
    return;
  }
  if (count > 4096) {
    ReportNumberedAtToken(2321);
    return;
  }
  ScanOperandStart();
  if (CurrentToken().kind == TOK_STRING) {
    ReportNumberedAtToken(2330);
    return;
  }
  ExprNode *n = Evaluate(END_OPERAND);
  if (!n)
    return;
  if (n->cls == EXPR_COMPLEX) {
    ReportNumberedAtToken(Target().msgComplexRelocatable);
    return;
  }
  // A label's mask is kept for its field to decide, as a value the linker completes is.
  bool known = n->cls == EXPR_ABSOLUTE && !n->fromMask && !(n->labelFunctionSum && size > 1);
  // A value too large for the element is reported once here, not for each repetition, and the
  // block is still laid down.
  if (known && !FitsItem(n->value, size))
    ReportNumberedAtToken(2336);
  // A block that runs past the last address is one error of the directive, not one for each of its items.
  if (const LineRecord *at = AssembledLine(); at && !RoomForItems(size * count, at->position)) {
    ReleaseExpression(n);
    return;
  }
  // When the value is still to be completed, all items of the block point to the same node. It
  // therefore has to outlive this loop and is released only when the value is known.
  for (int32_t i = 0; i < count; ++i)
    AddDataItem(FieldValue(*n, size), size, known ? nullptr : n);
  // With the count held to 4096 and elements of at most 4 bytes, the product stays within 16384
  // and cannot overflow.
  o->size = size * count;
  if (known)
    ReleaseExpression(n);
}

// Handles FCC: exactly one string, one byte for each character, with no padding. An empty string
// leaves an object of size 0.
void FccDirective(LineRecord *line, const FieldRecord &f) {
  EndOffsetMode();
  SectionObject *o = DataObject(line, f);
  if (!o)
    return;
  o->elementSize = 1;
  o->flags |= OBJ_DATA;
  if (CurrentToken().kind != TOK_STRING) {
    ReportNumberedAtToken(2312);
    return;
  }
  std::string text(StringBuffer(), static_cast<size_t>(StringLength()));
  for (char c : text)
    AddDataItem(static_cast<unsigned char>(c), 1, nullptr);
  o->size = static_cast<int32_t>(text.size());
  ScanToken();
  if (CurrentToken().kind != TOK_END)
    ReportNumberedAtToken(Target().msgTrailingCharacters);
}

// The count of DS and RMB: an absolute value from 1 to 4096.
int32_t ReadSpaceCount() {
  ExprNode *n = EvaluateAbsolute(END_OPERAND);
  // The caller always gets a usable count: 1 after a failed or too small operand, 4096 for a
  // larger one. The directive then still reserves space and needs no error path.
  if (!n)
    return 1;
  int32_t v = n->value;
  ReleaseExpression(n);
  if (v < 1) {
    ReportNumberedAtToken(2320);
    return 1;
  }
  if (v > 4096) {
    ReportNumberedAtToken(2321);
    return 4096;
  }
  return v;
}

// Handles DS and RMB. Unlike the data directives it does not end offset mode, so it can lay out
// fields in an offset section without adding data.
void DsDirective(int32_t code, LineRecord *line, const FieldRecord &f) {
  SectionObject *o = DataObject(line, f);
  if (!o)
    return;
  SectionObject *s = CurrentSection();
  // Catches an XDEF that came before this line; the opposite order is caught in ExportDirective.
  // The space is reserved all the same.
  if ((o->flags & OBJ_EXPORTED) && s && s->kind == SECT_OFFSET)
    ReportNumbered(2342, LinePosition(line));
  int32_t size = ElementSize(code, f.sizeChar);
  o->elementSize = size;
  o->flags |= OBJ_RESERVED;
  int32_t count = ReadSpaceCount();
  // The operand counts elements, not bytes: 10 elements of size 2 reserve 20 bytes, while RMB 10
  // reserves 10.
  o->size = size * count;
  AddSpaceItem(size * count);
}

// Defines `name` as EQU defines its label from an evaluated value; answers the label or nullptr.
LabelEntry *DefineEquSymbol(std::string_view name, ExprNode *n, char sizeChar, const Position &pos) {
  // The label keeps n only where it is stored as label->function. Otherwise, and whenever nullptr
  // is returned, the node still belongs to the caller.
  LabelEntry *existing = LookupLabel(name);
  // A name that was only referenced, or exported ahead of its definition, can still be defined
  // here. Any other existing label is a second definition.
  if (existing && existing->header.kind != LBL_REFERENCED &&
      !(existing->header.kind == LBL_NO_OBJECT && existing->exportedValue)) {
    ReportNumbered(2326, pos);
    return nullptr;
  }
  LabelEntry *label = existing ? DefineFoundLabel(existing, LBL_CODE, pos) : DefineLabel(LBL_CODE, name, pos);
  if (!label)
    return nullptr;
  switch (n->cls) {
  case EXPR_ABSOLUTE: {
    int32_t v = n->value;
    // The B suffix keeps the low byte: 0x1234 becomes 0x34. A value changed this way no longer
    // counts as a label's mask below.
    if (sizeChar == 'B' || sizeChar == 'b')
      v &= 0xFF;
    label->header.kind = LBL_ABSOLUTE;
    label->absoluteValue = v;
    label->locationSymbol = n->fromLocation;
    label->section = nullptr;
    // The mask of a label stays one, as it does of a label the linker places.
    if (n->fromMask && v == n->value)
      label->function = n;
    // An XDEF before this line put the object in the default section. Now that the value is a
    // plain number, the object leaves that section and carries the value itself.
    if (label->object) {
      label->object->flags |= OBJ_ABSVALUE;
      label->object->valueOffset = v;
      label->object->parent = nullptr;
    }
    return label;
  }
  case EXPR_COMPLEX:
    ReportNumbered(Target().msgComplexRelocatable, pos);
    return nullptr;
  case EXPR_UNKNOWN:
    ReportNumbered(2333, pos);
    return nullptr;
  default:
    break;
  }
  LabelEntry *term = n->symbol;
  // An imported label plus a constant has no section that a symbol of the object could be defined in.
  if (!term || (!term->section && !term->object) || (n->cls == EXPR_IMPORTED && !IsFunctionKind(n->kind))) {
    ReportNumbered(2319, pos);
    return nullptr;
  }
  label->header.kind = LBL_CODE;
  // The label takes over the place of the label inside the function and keeps the whole node, so
  // the function can still be applied when the final address is known.
  if (IsFunctionKind(n->kind)) {
    label->function = n;
    label->object = term->object;
    label->section = term->section;
    label->value = term->value;
    return label;
  }
  // A value taken from the location counter is not tied to the term's object, so it skips the
  // alias and is defined by section and offset below.
  if (term->object && !(n->fromLocation)) {
    // An alias: a code object defined relative to the term's object.
    SectionObject *o = label->object;
    if (!o) {
      o = NewCodeObject(ObjectName(name).c_str(), term->object->parent, 0);
      o->label = label;
      label->object = o;
    }
    // With "Next EQU Table+2" the object of Next hangs on the object of Table with offset 2, so it
    // follows Table wherever that is placed. The parent given to a new object above is replaced
    // here.
    o->flags |= OBJ_RELATIVE;
    o->parent = term->object;
    o->valueOffset = n->value;
    label->section = term->section;
    label->value = term->value + n->value;
    return label;
  }
  label->section = term->section;
  // Added as unsigned, so that a sum past the int32_t range wraps instead of being undefined.
  label->value = static_cast<int32_t>(static_cast<uint32_t>(term->value) + static_cast<uint32_t>(n->value));
  return label;
}

void EquDirective(LineRecord *line, const FieldRecord &f) {
  if (!f.hasLabel) {
    ReportNumbered(2301, LinePosition(line));
    return;
  }
  ExprNode *n = Evaluate(END_OPERAND);
  if (!n)
    return;
  LabelEntry *label = DefineEquSymbol(f.Label(), n, f.sizeChar, LinePosition(line));
  // The node is released unless the label took it over as its function.
  if (!label || label->function != n)
    ReleaseExpression(n);
}

// Works in two ways. Outside compatibility mode the operand must be absolute and the label's
// number is simply overwritten. In compatibility mode each SET defines a new version label by the
// rules of EQU, and the named label mirrors the latest one.
void SetDirective(LineRecord *line, const FieldRecord &f) {
  Position pos = LinePosition(line);
  if (!f.hasLabel) {
    ReportNumbered(2301, pos);
    return;
  }
  std::string_view name = f.Label();
  if (!CompatibilityMode()) {
    ExprNode *n = EvaluateAbsolute(END_OPERAND);
    if (!n)
      return;
    bool created = false;
    LabelEntry *label = FindLabel(name, true, pos, &created);
    // Only a label made by SET may be set again. A name that already existed for another reason
    // gets 2326.
    if (label && !created && !label->isSet) {
      ReportNumbered(2326, pos);
    } else if (label) {
      label->header.kind = LBL_ABSOLUTE;
      label->isSet = true;
      label->absoluteValue = n->value;
      label->position = pos;
    }
    ReleaseExpression(n);
    return;
  }
  ExprNode *n = Evaluate(END_OPERAND);
  if (!n)
    return;
  bool created = false;
  LabelEntry *label = FindLabel(name, true, pos, &created);
  if (!label) {
    ReleaseExpression(n);
    return;
  }
  if (!created && !label->isSet) {
    ReportNumbered(2326, pos);
    ReleaseExpression(n);
    return;
  }
  // An exported symbol needs one fixed value, so it cannot be SET. ExportDirective refuses the
  // opposite order with the same 2335.
  if (label->object && (label->object->flags & OBJ_EXPORTED)) {
    ReportNumbered(2335, pos);
    ReleaseExpression(n);
    return;
  }
  // The suffix doubles as the version counter: the first SET of Count defines Count_00000, and
  // later ones move the number on. Seven bytes are copied to include the terminating zero.
  if (label->versionSuffix[0] != '_')
    std::memcpy(label->versionSuffix, "_00000", 7); // the first version
  else if (!NextVersionName(label)) {
    ReportNumbered(2338, pos, "SET version counter exceeds 99999");
    ReleaseExpression(n);
    return;
  }
  std::string versionName = std::string(name) + label->versionSuffix;
  LabelEntry *version = DefineEquSymbol(versionName, n, f.sizeChar, pos);
  if (!version) {
    ReleaseExpression(n);
    return;
  }
  // Copies the new version's place and value, so that lookups of the plain name see the latest
  // SET. Earlier versions stay behind as labels of their own.
  label->isSet = true;
  label->currentVersion = version;
  label->header.kind = version->header.kind;
  label->absoluteValue = version->absoluteValue;
  label->value = version->value;
  label->section = version->section;
  label->object = version->object;
  label->position = pos;
}

// An optional absolute symbol or SHORT after SECTION; answers whether the operand field was read cleanly.
void SectionOperands(int32_t &attribute) {
  // Starts from attribute 2, which only the word SHORT changes, to 1. Commas and numbers are
  // passed over without effect.
  attribute = 2;
  for (;;) {
    const Token &t = CurrentToken();
    if (t.kind == TOK_END)
      return;
    if (t.kind == TOK_COMMA) {
      ScanToken();
      continue;
    }
    // Relies on the number tokens lying together in the token enum, from TOK_HEX to TOK_DEC.
    if (t.kind >= TOK_HEX && t.kind <= TOK_DEC) {
      ScanToken();
      continue;
    }
    if (t.kind == TOK_IDENT) {
      std::string_view word = TokenText(t);
      if (EqualNoCase(word, "SHORT")) {
        attribute = 1;
      } else {
        LabelEntry *l = LookupLabel(word);
        if (!l || !(l->header.kind == LBL_ABSOLUTE || (l->header.kind == LBL_NO_OBJECT && !l->object)))
          ReportNumberedAtToken(2314);
      }
      ScanToken();
      continue;
    }
    // Stops at the first token that cannot belong here, so a garbled rest of the line gives one
    // error.
    ReportNumberedAtToken(Target().msgTrailingCharacters);
    return;
  }
}

// Opens a section or goes back to one of that name. The 2341 for an absolute file is reported
// without stopping, so the lines after it still have a section to go to.
void MakeSection(std::string_view name, int32_t attribute, bool readOperands, const Position &pos) {
  if (AbsoluteFileWanted())
    ReportNumbered(2341, pos);
  SectionObject *existing = FindObject(name);
  // The name may be taken only by a section that is not exported; any other object of that name is
  // a conflict.
  if (existing && (!(existing->flags & OBJ_SECTION) || (existing->flags & OBJ_EXPORTED))) {
    ReportNumbered(2317, pos);
    return;
  }
  SectionObject *s = existing;
  // Operands are read and the attribute applied only when the section is made. Going back to it
  // later leaves its attribute alone.
  if (!s) {
    if (readOperands)
      SectionOperands(attribute);
    s = NewSection(std::string(name).c_str(), SECT_RELOCATABLE, 0, attribute, true);
  }
  EndOffsetMode();
  SetCurrentSection(s);
  bool created = false;
  LabelEntry *label = FindLabel(name, true, pos, &created);
  if (!label)
    return;
  // The section's name is also a label at its offset 0, so expressions can refer to its start. If
  // the name already stands for something else, 2317 is reported, but the section is current by
  // then.
  if (created || label->header.kind == LBL_REFERENCED || label->header.kind == LBL_SECTION) {
    label->header.kind = LBL_SECTION;
    label->section = s;
    label->value = 0;
  } else {
    ReportNumbered(2317, pos);
  }
}

void SectionDirective(LineRecord *line, const FieldRecord &f) {
  if (!f.hasLabel) {
    ReportNumbered(2301, LinePosition(line));
    return;
  }
  MakeSection(f.Label(), 2, true, LinePosition(line));
}

// The absolute operand of ORG or OFFSET and the generated name ("_ORG"/"_OFF" and a number) of the section
// it opens; false after an error.
bool GeneratedSectionOperand(LineRecord *line, const char *prefix, int32_t &value, std::string &name) {
  ExprNode *n = EvaluateAbsolute(END_OPERAND);
  if (!n)
    return false;
  value = n->value;
  ReleaseExpression(n);
  // The name is generated only after the operand proved good, so a failed ORG or OFFSET uses up no
  // number.
  if (!GeneratedName(prefix, name)) {
    ReportNumbered(2338, LinePosition(line), "Generated name counter exceeds 99999");
    return false;
  }
  return true;
}

void OrgDirective(LineRecord *line) {
  int32_t address = 0;
  std::string name;
  // The address is checked before the section is made, so a refused ORG leaves the current section
  // as it was.
  if (!GeneratedSectionOperand(line, "_ORG", address, name) ||
      !LocationInRange(nullptr, address, LinePosition(line)))
    return;
  SectionObject *s = NewSection(name.c_str(), SECT_ABSOLUTE, address, 2, true);
  EndOffsetMode();
  SetCurrentSection(s);
}

// The offset mode begun here goes on through DS and RMB until a data, section, ORG or SWITCH
// directive ends it.
void OffsetDirective(LineRecord *line) {
  int32_t value = 0;
  std::string name;
  if (!GeneratedSectionOperand(line, "_OFF", value, name))
    return;
  BeginOffsetMode(NewSection(name.c_str(), SECT_OFFSET, value, 2, false));
}

// Shared by CLIST and MLIST, which differ only in the option bit. An operand that is no identifier
// becomes an empty word, matches neither choice and gets 2327.
void OnOffDirective(uint32_t bit) {
  const Token &t = CurrentToken();
  std::string_view word = t.kind == TOK_IDENT ? TokenText(t) : std::string_view();
  if (EqualNoCase(word, "ON"))
    SetListingOption(true, bit);
  else if (EqualNoCase(word, "OFF"))
    SetListingOption(false, bit);
  else {
    ReportNumberedAtToken(2327);
    return;
  }
  ScanToken();
  EndCheck();
}

void EndDirective() {
  // The END line is overwritten (or freed with its file) by the lines skipped: keep what the check needs.
  bool atEnd = CurrentToken().kind == TOK_END;
  Position position = TokenPosition();
  int32_t depth = SourceDepth();
  SkippedLines skipping;
  while (LineRecord *line = NextLine()) {
    // END closes only the file it stands in. Inside an include, lines are skipped until the depth
    // drops, and the includer's line that was already read is handed back; in the main source the
    // skip runs to the end.
    if (SourceDepth() < depth) { // the includer's next line: assembled
      ReportCutLine(line);
      PushBackLine(line);
      break;
    }
    ListLine(line, true);
  }
  // Uses the position saved above, as the token it belongs to is gone by now.
  if (!atEnd)
    ReportNumbered(2325, position);
}

// A missing operand means the lower bound, so PLEN alone acts as PLEN 10.
int32_t RangeOperand(int32_t lower, int32_t upper) {
  if (CurrentToken().kind == TOK_END)
    return lower;
  return EvaluateRange(lower, upper);
}

// A code object for an exported or entry label: the label's own, or a new one. A label not defined yet is
// placed at `position`, the name on the XDEF or ABSENTRY line: where it stays undefined, that line is told.
SectionObject *ObjectForLabel(LabelEntry *label, const Position &position) {
  if (label->object)
    return label->object;
  std::string name = ObjectName(label->header.name);
  SectionObject *o;
  // An absolute label has no section, so its object carries the number itself. A code label's
  // object takes over the section and offset of the label.
  if (label->header.kind == LBL_ABSOLUTE) {
    o = NewCodeObject(name.c_str(), nullptr, 0);
    o->flags |= OBJ_ABSVALUE;
    o->valueOffset = label->absoluteValue;
  } else if (label->header.kind == LBL_CODE) {
    o = NewCodeObject(name.c_str(), label->section, label->value);
  } else {
    // Exported before its definition: it waits in the default section and moves at the definition.
    label->header.kind = LBL_NO_OBJECT;
    // This mark lets DataObject and DefineEquSymbol accept the later definition instead of
    // reporting 2326 for it.
    label->exportedValue = true;
    label->position = position;
    o = NewCodeObject(name.c_str(), DefaultSection(), 0);
  }
  o->label = label;
  label->object = o;
  return o;
}

// The names of XDEF and XREF: identifiers separated by ",", each handed to `handle` while it is the current
// token, then the end of the line checked. A missing name reports 2311 and ends the directive.
template <typename Handle> void ForEachListedName(Handle handle) {
  for (;;) {
    const Token &t = CurrentToken();
    if (t.kind != TOK_IDENT) {
      ReportNumberedAtToken(2311);
      return;
    }
    // A handler that refuses a name just returns, so the names after it are still processed. It
    // must not scan, because the loop moves on from this token itself.
    handle(TokenText(t));
    ScanToken();
    if (CurrentToken().kind != TOK_COMMA)
      break;
    ScanToken();
  }
  EndCheck();
}

// Handles XDEF, GLOBAL and PUBLIC. The size suffix, a word by default, becomes the address size of
// each name on the line.
void ExportDirective(LineRecord *line, const FieldRecord &f) {
  int32_t size = DataSizeDefaultWord(f.sizeChar);
  ForEachListedName([size](std::string_view name) {
    LabelEntry *label = FindLabel(name, true, TokenPosition());
    if (!label)
      return;
    if (label->header.kind == LBL_SECTION)
      ReportNumberedAtToken(2326);
    else if (label->isSet)
      ReportNumberedAtToken(2335);
    else {
      SectionObject *o = ObjectForLabel(label, TokenPosition());
      // Sees only labels that already have their place. One not defined yet sits in the default
      // section for now, and DsDirective makes this check when it is defined.
      if (o->parent && o->parent->kind == SECT_OFFSET)
        ReportNumberedAtToken(2342);
      o->flags |= OBJ_EXPORTED;
      o->attribute = size;
    }
  });
}

// Handles XREF, XREFB and EXTERNAL. XREFB fixes the size at a byte whatever the suffix says.
void ImportDirective(int32_t code, const FieldRecord &f) {
  int32_t size = code == DIR_XREFB ? 1 : DataSizeDefaultWord(f.sizeChar);
  ForEachListedName([size](std::string_view name) {
    bool created = false;
    LabelEntry *label = FindLabel(name, true, TokenPosition(), &created);
    if (!label)
      return;
    // A name may be imported while it is new or only referenced. Importing makes it a code label,
    // so a second XREF of the same name gets 2326.
    if (!created && label->header.kind != LBL_REFERENCED) {
      ReportNumberedAtToken(2326);
      return;
    }
    label->header.kind = LBL_CODE;
    // An imported label has an object but no section; DefineEquSymbol relies on that when it
    // refuses an imported label plus a constant.
    label->section = nullptr;
    label->value = 0;
    SectionObject *o = NewCodeObject(ObjectName(label->header.name).c_str(), nullptr, 0);
    o->flags = OBJ_IMPORTED;
    o->attribute = size;
    o->label = label;
    label->object = o;
  });
}

// Exports the label as XDEF does, with attribute 2, and remembers its object as the entry point.
// The label may be defined further down, since ObjectForLabel gives it an object right away.
void AbsentryDirective() {
  const Token &t = CurrentToken();
  if (t.kind != TOK_IDENT) {
    ReportNumberedAtToken(2311);
    return;
  }
  LabelEntry *label = FindLabel(TokenText(t), true, TokenPosition());
  if (label) {
    SectionObject *o = ObjectForLabel(label, TokenPosition());
    o->flags |= OBJ_EXPORTED;
    o->attribute = 2;
    if (o->parent && o->parent->kind == SECT_OFFSET)
      ReportNumberedAtToken(2342);
    g_entryPoint = o;
  }
  ScanToken();
  EndCheck();
}

void FailDirective() {
  // A string operand becomes the text of the message. A number picks the message by range: FAIL
  // 200 reports 2329, FAIL 500 reports 2332. The node is released last because the report uses its
  // text.
  ExprNode *n = EvaluateAbsolute(END_OPERAND, true);
  if (!n)
    return;
  if (n->kind == TOK_STRING && n->text)
    ReportNumberedAtToken(2338, n->text);
  else if (n->value >= 0 && n->value <= 499)
    ReportNumberedAtToken(2329);
  else
    ReportNumberedAtToken(2332);
  ReleaseExpression(n);
}

// Goes back to a section that exists already; it never makes one. A name that is unknown, or
// belongs to an object that is no section, gets 2318 and the current section stays.
void SwitchDirective() {
  const Token &t = CurrentToken();
  if (t.kind != TOK_IDENT) {
    ReportNumberedAtToken(2316);
    return;
  }
  SectionObject *s = FindObject(TokenText(t));
  if (!s || !(s->flags & OBJ_SECTION)) {
    ReportNumberedAtToken(2318);
    return;
  }
  EndOffsetMode();
  SetCurrentSection(s);
  ScanToken();
  EndCheck();
}

void RunDirective(int32_t code, LineRecord *line, const FieldRecord &f) {
  // The conditional directives go first because they share one evaluator, which needs the code to
  // know how to compare.
  if (IsIfDirective(code) || code == DIR_ELSEIF_TYPE) {
    ConditionalDirective(code, line);
    return;
  }
  switch (code) {
  case DIR_MACRO:
    MacroDirective(line, f);
    return;
  case DIR_ENDM:
    ReportNumbered(2303, LinePosition(line));
    return;
  case DIR_INCLUDE:
    IncludeDirective();
    return;
  case DIR_ELSE:
    ConditionalElse(line);
    return;
  case DIR_ENDIF:
    ConditionalEnd(line);
    return;
  case DIR_MEXIT:
    MexitDirective();
    return;
  case DIR_FAIL:
    FailDirective();
    return;
  case DIR_EQU:
    EquDirective(line, f);
    return;
  case DIR_SET:
    SetDirective(line, f);
    return;
  case DIR_SECTION:
    SectionDirective(line, f);
    return;
  case DIR_DS:
  case DIR_RMB:
    DsDirective(code, line, f);
    return;
  case DIR_DC:
  case DIR_FCB:
  case DIR_FDB:
  case DIR_DCW:
  case DIR_DCL:
    DcDirective(code, line, f);
    return;
  case DIR_DCB:
    DcbDirective(line, f);
    return;
  case DIR_FCC:
    FccDirective(line, f);
    return;
  case DIR_CLIST:
    OnOffDirective(LIST_FALSE_CONDITIONAL);
    return;
  case DIR_MLIST:
    OnOffDirective(LIST_MACRO_EXPANSION);
    return;
  case DIR_END:
    EndDirective();
    return;
  case DIR_EVEN:
    EndCheck();
    Align(2);
    return;
  case DIR_LONGEVEN:
    EndCheck();
    Align(4);
    return;
  case DIR_ALIGN: {
    ExprNode *n = EvaluateAbsolute(END_OPERAND);
    if (!n)
      return;
    int32_t v = n->value;
    ReleaseExpression(n);
    // Keeps zero and negative values away from Align, which divides by its argument. The accepted
    // range is 1 to 0x7FFF.
    if (v < 1)
      ReportNumberedAtToken(2320);
    else if (v >= 0x8000)
      ReportNumberedAtToken(2321);
    else
      Align(v);
    return;
  }
  case DIR_LIST:
    SetListingOn(true);
    EndCheck();
    return;
  case DIR_NOLIST:
  case DIR_NOL:
    SetListingOn(false);
    EndCheck();
    return;
  case DIR_OFFSET:
    OffsetDirective(line);
    return;
  case DIR_ORG:
    OrgDirective(line);
    return;
  case DIR_NOPAGE:
    ListPage(0);
    EndCheck();
    return;
  case DIR_PAGE:
    // Only the operand check is done here; ProcessDirective starts the new page once this returns.
    EndCheck();
    return;
  case DIR_BASE: {
    ExprNode *n = EvaluateAbsolute(END_OPERAND);
    if (!n)
      return;
    int32_t v = n->value;
    ReleaseExpression(n);
    if (v == 2 || v == 8 || v == 10 || v == 16)
      SetDefaultBase(static_cast<int>(v));
    else
      ReportNumberedAtToken(2324);
    return;
  }
  case DIR_PLEN:
    ListPage(RangeOperand(10, 10000));
    return;
  case DIR_LLEN:
    ListLength(RangeOperand(0, 132));
    return;
  case DIR_SPC:
    ListSpace(RangeOperand(0, 65));
    return;
  case DIR_TABS:
    ListTabs(RangeOperand(0, 128));
    return;
  case DIR_SWITCH:
    SwitchDirective();
    return;
  case DIR_ASCT:
  case DIR_BSCT:
  case DIR_CSCT:
  case DIR_DSCT:
  case DIR_IDSCT:
  case DIR_IPSCT:
  case DIR_PSCT: {
    EndCheck();
    // Indexed by distance from DIR_ASCT, so the seven codes must stay consecutive and in this
    // order. BSCT alone gets attribute 1.
    static constexpr const char *kNames[] = {"ASCT", "BSCT", "CSCT", "DSCT", "IDSCT", "IPSCT", "PSCT"};
    MakeSection(kNames[code - DIR_ASCT], code == DIR_BSCT ? 1 : 2, false, LinePosition(line));
    return;
  }
  case DIR_TITLE:
  case DIR_TTL:
    if (CurrentToken().kind != TOK_STRING) {
      ReportNumberedAtToken(2312);
      return;
    }
    SetHeaderLine(StringBuffer(), 0);
    ScanToken();
    EndCheck();
    return;
  case DIR_XDEF:
  case DIR_GLOBAL:
  case DIR_PUBLIC:
    ExportDirective(line, f);
    return;
  case DIR_XREF:
  case DIR_XREFB:
  case DIR_EXTERNAL:
    ImportDirective(code, f);
    return;
  case DIR_ABSENTRY:
    AbsentryDirective();
    return;
  default:
    // Codes the kernel does not handle go to the target's own handler; without one they do
    // nothing.
    if (Target().processDirective)
      Target().processDirective(code, line, f);
    return;
  }
}

// The gaps 17, 18, 30, 40, 48 and 49, and codes above 71, belong to the target. A kernel directive
// with a new code must be added here, or its label is treated by the target's rule and not by
// RuleOf.
bool IsKernelCode(int32_t code) {
  return (code >= 0 && code <= 16) || (code >= 19 && code <= 29) || (code >= 31 && code <= 39) ||
         (code >= 41 && code <= 47) || (code >= 50 && code <= 71);
}

} // namespace

// The order matters: the label is defined before the handler can move the location, and the line
// is listed before a handler such as ELSE reads further lines into the line record.
void ProcessDirective(int32_t code, LineRecord *line, const FieldRecord &f) {
  if (f.hasLabel) {
    LabelRule rule = RuleOf(code);
    // For a target directive the target says whether the label is an ordinary one. Without that
    // hook it is defined as a code label.
    if (!IsKernelCode(code))
      rule = (!Target().directiveTakesLabel || Target().directiveTakesLabel(code)) ? LabelRule::Defined
                                                                                   : LabelRule::Uses;
    if (rule == LabelRule::Ignored)
      ReportNumbered(2323, LinePosition(line));
    else if (rule == LabelRule::Defined)
      DefineLabel(LBL_CODE, f.Label(), LinePosition(line));
  }
  if (code != DIR_END)
    ListLine(line, !IsListed(code));
  SetBlankSkipping(true);
  RunDirective(code, line, f);
  // The page break comes after the handler, so an error about this line's operand is reported
  // before the new page starts.
  if (code == DIR_PAGE)
    ListNewPage();
}

SectionObject *EntryPointObject() { return g_entryPoint; }
void DirectivesStart() { g_entryPoint = nullptr; }

// Several names can share a code, as ELSEC does with ELSE and ENDC with ENDIF. The last field is
// true for names that are left out in compatibility mode, such as RMB and GLOBAL.
const DirectiveKeyword kDirectiveKeywords[] = {
    {"MACRO", DIR_MACRO, false},
    {"ENDM", DIR_ENDM, false},
    {"INCLUDE", DIR_INCLUDE, false},
    {"IF", DIR_IF, false},
    {"IFDEF", DIR_IFDEF, false},
    {"IFNDEF", DIR_IFNDEF, false},
    {"ELSE", DIR_ELSE, false},
    {"ENDIF", DIR_ENDIF, false},
    {"ALIGN", DIR_ALIGN, false},
    {"BASE", DIR_BASE, false},
    {"IFC", DIR_IFC, false},
    {"IFNC", DIR_IFNC, false},
    {"IFEQ", DIR_IFEQ, false},
    {"IFNE", DIR_IFNE, false},
    {"IFLT", DIR_IFLT, false},
    {"IFLE", DIR_IFLE, false},
    {"IFGE", DIR_IFGE, false},
    {"IFGT", DIR_IFGT, false},
    {"ELSEC", DIR_ELSE, false},
    {"ENDC", DIR_ENDIF, false},
    {"FCB", DIR_FCB, false},
    {"FCC", DIR_FCC, false},
    {"FDB", DIR_FDB, false},
    {"OFFSET", DIR_OFFSET, false},
    {"ASCT", DIR_ASCT, false},
    {"BSCT", DIR_BSCT, false},
    {"CSCT", DIR_CSCT, false},
    {"DSCT", DIR_DSCT, false},
    {"IDSCT", DIR_IDSCT, false},
    {"IPSCT", DIR_IPSCT, false},
    {"PSCT", DIR_PSCT, false},
    {"TTL", DIR_TTL, true},
    {"NOL", DIR_NOL, true},
    {"FAIL", DIR_FAIL, false},
    {"GLOBAL", DIR_GLOBAL, true},
    {"PUBLIC", DIR_PUBLIC, true},
    {"EXTERNAL", DIR_EXTERNAL, true},
    {"MEXIT", DIR_MEXIT, false},
    {"EQU", DIR_EQU, false},
    {"SET", DIR_SET, false},
    {"SECTION", DIR_SECTION, false},
    {"DS", DIR_DS, false},
    {"CLIST", DIR_CLIST, false},
    {"DC", DIR_DC, false},
    {"DCB", DIR_DCB, false},
    {"DCW", DIR_DCW, false},
    {"DCL", DIR_DCL, false},
    {"RMB", DIR_RMB, true},
    {"END", DIR_END, false},
    {"EVEN", DIR_EVEN, false},
    {"LONGEVEN", DIR_LONGEVEN, false},
    {"LIST", DIR_LIST, false},
    {"MLIST", DIR_MLIST, false},
    {"NOLIST", DIR_NOLIST, false},
    {"ORG", DIR_ORG, false},
    {"NOPAGE", DIR_NOPAGE, false},
    {"PAGE", DIR_PAGE, false},
    {"LLEN", DIR_LLEN, false},
    {"PLEN", DIR_PLEN, false},
    {"SPC", DIR_SPC, false},
    {"TABS", DIR_TABS, false},
    {"TITLE", DIR_TITLE, false},
    {"XDEF", DIR_XDEF, false},
    {"XREF", DIR_XREF, false},
    {"XREFB", DIR_XREFB, false},
    {"ABSENTRY", DIR_ABSENTRY, false},
    {"SWITCH", DIR_SWITCH, false},
};
const int kDirectiveKeywordCount = static_cast<int>(sizeof kDirectiveKeywords / sizeof kDirectiveKeywords[0]);

// The mode is read once at this call, so it has to be settled before the keywords are registered.
void RegisterDirectiveKeywords() {
  bool compatibility = CompatibilityMode();
  for (const DirectiveKeyword &k : kDirectiveKeywords)
    if (!(compatibility && k.notInCompatibility))
      AddDirective(k.name, k.code);
}
