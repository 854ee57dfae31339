/*
 * Registers a tiny instruction set with the kernel, turns its source lines into code items and
 * writes those items out as bytes. The kernel reaches these functions through the pointers in the
 * record that TestTarget returns. StartModules ties each mnemonic to its table row,
 * EncodeInstruction gets that row back and places an item, and StartCodeGeneration later walks the
 * placed items, when label addresses are known. It fills the image globals that the tests read,
 * then runs the kernel's own pass, for which EmitCodeItem supplies the instruction bytes.
 */
#include "testtarget.h"

#include <cstdio>

#include "Assemble/kernel/codegen.h"
#include "Assemble/kernel/directives.h"
#include "Assemble/kernel/driver.h"
#include "Assemble/kernel/expr.h"
#include "Assemble/kernel/labels.h"
#include "Assemble/kernel/lexer.h"
#include "Assemble/kernel/listrec.h"
#include "Assemble/kernel/sections.h"
#include "Assemble/kernel/source.h"
#include "Assemble/kernel/valuefields.h"
#include "Assemble/writers/target_parameters.h"
#include "COMMON/files.h"
#include "COMMON/messages.h"

namespace {

// The form becomes the item's kind, so its values must stay distinct from the target's data, space
// and placeholder kinds, by which StartCodeGeneration tells items apart.
struct Instruction {
  const char *name;
  int32_t number;
  uint8_t opcode;
  int form; // 0 no operand, 1 "#" byte, 2 word address, 3 PC-relative byte
};

constexpr Instruction kInstructions[] = {
    {"NOP", 1000, 0x01, 0},
    {"LDI", 1001, 0x10, 1},
    {"JMP", 1002, 0x20, 2},
    {"BRA", 1003, 0x30, 3},
};

constexpr uint32_t E = MSG_DEFAULT_ERROR | MSG_ERROR_ROW;
constexpr uint32_t A = MSG_HAS_ARGS;
// The table is handed over as a bare pointer, so the row numbered -1 has to stay last to mark its
// end.
constexpr MessageEntry kMessages[] = {
    {12001, E, 1, "Illegal Addressing Mode", nullptr},
    {12002, E, 1, "Complex relocatable expression not supported", nullptr},
    {12007, E, 1, "Comma expected", nullptr},
    {12109, E, 1, "Illegal character at the end of line", nullptr},
    {12110, E, 1, "No operand expected", nullptr},
    {12202, E | A, 1, "Not a test instruction or directive: %s", "Operation"},
    {-1, 0, 0, nullptr, nullptr},
};

int g_useCount = 0;
// Keyed by address, so where sections overlap the byte written last wins, while g_imageText keeps
// a line for each section.
std::map<uint32_t, uint8_t> g_image;
std::string g_imageText;
int g_generations = 0;

// Starts and stops are counted, and words are registered only when the count leaves zero. A stop
// removes nothing, and one too many leaves the count at zero, so the next start still registers
// exactly once.
void StartModules(int start) {
  if (!start) {
    if (g_useCount > 0)
      --g_useCount;
    return;
  }
  if (g_useCount++ > 0)
    return;
  RegisterDirectiveKeywords();
  AddDirective("ELSEIF", DIR_ELSEIF_TYPE); // as the Pindar layer registers it
  AddReservedWord("a", 100);
  AddReservedWord("x", 105);
  AddReservedWord("page", TOK_PAGE_WORD);
  // The loop variable must be a reference: its address is kept as the keyword's row, and that of a
  // copy would dangle.
  for (const Instruction &i : kInstructions)
    AddInstruction(i.name, &i, i.number);
}

// The item is placed only at the very end, so a line that fails a check returns early and adds no
// bytes.
void EncodeInstruction(LineRecord *line, const FieldRecord &fields, const KeywordEntry *keyword) {
  const auto *row = static_cast<const Instruction *>(keyword->row);
  BeginInstructionLine(line, fields);
  CodeItem *item = NewCodeItem();
  item->kind = row->form;
  item->number = row->number;
  item->code = row->opcode;
  item->SetSourcePosition(line->position);
  if (row->form == 0) {
    if (CurrentToken().kind != TOK_END) {
      ReportNumberedAtToken(12110);
      return;
    }
    item->size = 1;
  } else {
    if (row->form == 1 && !ExpectToken(TOK_HASH)) {
      ReportNumberedAtToken(12001);
      return;
    }
    ExprNode *n = Evaluate(END_OPERAND);
    if (!n)
      return;
    // Only a complex expression is refused. A label defined further down may still be unknown
    // here; FinalValue evaluates it again.
    if (n->cls == EXPR_COMPLEX) {
      ReportNumberedAtToken(12002);
      return;
    }
    item->operand[0] = n;
    item->size = row->form == 2 ? 3 : 2;
  }
  PlaceAndListItem(item);
}

int32_t FunctionKind(int32_t tokenKind) { return tokenKind == TOK_PAGE_WORD ? TOK_FN_PAGE : 0; }

// The final value of an operand: absolute, or a label's address plus the constant.
int32_t FinalValue(ExprNode *n) {
  // NOP comes here without an operand; its size of 1 leaves no byte for this zero.
  if (!n)
    return 0;
  Reevaluate(n);
  if (n->cls == EXPR_ABSOLUTE || !n->symbol)
    return n->value;
  // For a label at offset 2 of a section at 0x1000, label+3 gives 0x1000 + 2 + 3 = 0x1005.
  const LabelEntry *l = n->symbol;
  int32_t base = l->section ? l->section->address : 0;
  return base + l->value + n->value;
}

bool g_imageEnabled = true;

void StartCodeGeneration(const char *sourcePath) {
  // Counted before the switch is tested, so runs without an image count too.
  ++g_generations;
  if (!g_imageEnabled) {
    GenerateCode(sourcePath);
    return;
  }
  g_image.clear();
  g_imageText.clear();
  for (SectionObject *s = FirstObject(); s; s = s->next) {
    if (!(s->flags & OBJ_SECTION) || s->kind == SECT_OFFSET || s->itemCount == 0)
      continue;
    std::string line;
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%04X:", static_cast<unsigned>(s->address));
    line = buffer;
    ForEachCodeItem(s, [&](CodeItem &itemRef) {
      CodeItem *item = &itemRef;
      // Such items give no bytes and no size: they leave a gap in g_image, but in the text the
      // next byte follows directly.
      if (item->kind == TestTarget().spaceItemKind || item->kind == TestTarget().placeholderItemKind)
        return;
      uint8_t bytes[8] = {};
      int32_t n = item->size;
      if (item->kind == TestTarget().dataItemKind) {
        // A data item without an expression carries its value in code. The high byte goes first:
        // $1234 in two bytes is shifted by 8 for 12, then by 0 for 34. The size must not exceed 4,
        // since shifting 32 bits by 32 or more is undefined.
        uint32_t v = static_cast<uint32_t>(item->operand[0] ? FinalValue(item->operand[0]) : item->code);
        for (int32_t i = 0; i < n; ++i)
          bytes[i] = static_cast<uint8_t>(v >> (8 * (n - 1 - i)));
      } else {
        bytes[0] = static_cast<uint8_t>(item->code);
        uint32_t v = static_cast<uint32_t>(FinalValue(item->operand[0]));
        for (int32_t i = 1; i < n; ++i)
          bytes[i] = static_cast<uint8_t>(v >> (8 * (n - 1 - i)));
      }
      for (int32_t i = 0; i < n; ++i) {
        g_image[static_cast<uint32_t>(s->address + item->offset + i)] = bytes[i];
        std::snprintf(buffer, sizeof buffer, " %02X", bytes[i]);
        line += buffer;
      }
      AddCodeSize(n);
    });
    g_imageText += line + "\n";
  }
  std::string dir, base, ext;
  FILE_SplitPath(sourcePath, dir, base, ext);
  // Only the base name is used, so the file lands in the working directory, not beside the source.
  // If it cannot be opened, the image in memory still stands.
  if (std::FILE *f = std::fopen((base + ".hex").c_str(), "wb")) {
    std::fwrite(g_imageText.data(), 1, g_imageText.size(), f);
    std::fclose(f);
  }
  // The object or absolute file through the kernel's code-generation pass (the image above counted the
  // code size already).
  int32_t counted = CodeSize();
  GenerateCode(sourcePath);
  // Takes back whatever GenerateCode added: if 19 became 38, -19 is added.
  AddCodeSize(counted - CodeSize());
}

// Opcode, then the operand field: a byte (LDI) or a word (JMP).
void EmitCodeItem(CodeItem *item, uint8_t *bytes) {
  bytes[item->offset] = static_cast<uint8_t>(item->code);
  uint32_t value = 0;
  if (item->kind == 1 && EmitByte(item, item->section, item->operand[0], 1, &value, false))
    PutBigEndian(bytes, item->offset + 1, 1, value);
  else if (item->kind == 2 && EmitWord(item, item->section, item->operand[0], 1, &value, false))
    PutBigEndian(bytes, item->offset + 1, 2, value);
  else if (item->kind == 3) {
    bool needsFixup = false;
    ExprNode *target = item->operand[0];
    if (!CheckPcRelativeTarget(target, item->section, &needsFixup, item->SourcePosition()))
      return;
    if (needsFixup) {
      // The fix-up's value counts from the end of the branch: with constant 0 it is 0 + 1 - 2 =
      // -1, so the field holds FF.
      if (EmitByte(item, item->section, target, 1, &value, true))
        PutBigEndian(bytes, item->offset + 1, 1, value);
      return;
    }
    // In the same section: the distance from the end of the branch.
    int32_t distance = DistanceToTarget(item, target);
    // A branch at $1000 to $1010 gives $1010 - $1002 = $0E. A distance outside -128 to 127 is
    // reported, yet its low byte is still stored.
    CheckByteRange(distance, item->SourcePosition());
    PutBigEndian(bytes, item->offset + 1, 1, static_cast<uint32_t>(distance));
  }
}

// With 's' the field checks take the target as not banked, so no page window applies.
char MemoryModel() { return 's'; }

TargetLayer MakeTarget() {
  TargetLayer t;
  t.targetName = "Testa";
  t.buildNumber = 0;
  t.kernelDate = "Mar 10 1999";
  t.headerLine1 = "Norvane Testa-Assembler ";
  t.headerLine2 = "Test notice";
  t.headerLine1Alt = "PELRIX Testa-Assembler ";
  t.headerLine2Alt = "Test notice of the writing firm";
  t.messages = kMessages;
  t.startModules = StartModules;
  t.encodeInstruction = EncodeInstruction;
  t.functionKind = FunctionKind;
  t.startCodeGeneration = StartCodeGeneration;
  t.writerTarget = &kCorlaTarget;
  t.memoryModelLetter = MemoryModel;
  t.emitCodeItem = EmitCodeItem;
  return t;
}

} // namespace

// Built on the first call, so it does not depend on the order in which source files initialise
// their globals.
const TargetLayer &TestTarget() {
  static const TargetLayer target = MakeTarget();
  return target;
}

// The reference shows the live map, which the next generation clears; copy it to compare two runs.
const std::map<uint32_t, uint8_t> &TestImage() { return g_image; }
const std::string &TestImageText() { return g_imageText; }
int TestCodeGenerations() { return g_generations; }
void SetTestImageEnabled(bool on) { g_imageEnabled = on; }
