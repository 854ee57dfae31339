/*
 * Supplies the assembler kernel with one record of tables, message numbers and callbacks for
 * Corla, built on the first request and shared afterwards. Applying the options writes the memory
 * model into a single static state, which the two model accessors read back. Starting the modules
 * sets up the instruction table before the keywords, because registering a mnemonic looks up its
 * instruction row by number. That row comes back with the keyword when EncodeInstruction handles a
 * line.
 */
#include "corla.h"

#include "Assemble/kernel/directives.h"
#include "Assemble/kernel/lexer.h"
#include "Assemble/kernel/target.h"
#include "Assemble/writers/target_parameters.h"
#include "COMMON/options.h"
#include "classes.h"
#include "encoder.h"
#include "instructions.h"
#include "messages.h"
#include "operands.h"

namespace corla {

namespace {

enum : int32_t {
  OPT_M = 5301,
  OPT_MS = 5302,
  OPT_MB = 5303,
};

// The row with id -1 ends this table, as it does in kOptionTexts.
constexpr OptionDefinition kOptionDefinitions[] = {
    {OPT_M, OPT_KIND_LETTERSET, 0, OPT_GROUP_CODE, 4, 3, 0, OPT_MS, ""},
    {OPT_MS, OPT_KIND_FLAG, 0, OPT_GROUP_CODE, 4, 3, 0, 0, ""},
    {OPT_MB, OPT_KIND_FLAG, 0, OPT_GROUP_CODE, 4, 3, 0, 0, ""},
    {-1, 0, 0, 0, 0, 0, 0, 0, nullptr},
};

constexpr OptionText kOptionTexts[] = {
    {OPT_M, "-M", "Memory Model", "", ""},
    {OPT_MS, "s", "Small Memory Model (default)", "Small Memory Model", ""},
    {OPT_MB, "b", "Banked Memory Model", "", ""},
    {-1, nullptr, nullptr, nullptr, nullptr},
};

// The defaults are the small model, so assigning ModelState{} resets it. Letter and number change
// together: 's' with 1, 'm' with 2.
struct ModelState {
  char letter = 's';
  int32_t number = 1;
};
ModelState g_model;

// Serves -M and both its letters, told apart by id, and acts only on apply requests. A letter that
// arrives unset leaves the model alone, so the last one set wins.
int MemoryModelHandler(int request, int32_t id, OptionValue &value, std::string &) {
  if (request != OPT_REQ_APPLY)
    return OPT_NOT_MINE;
  switch (id) {
  case OPT_M:
    if (!value.set) {
      g_model = ModelState{};
      SetDefaultBase(10);
    }
    return OPT_DONE;
  case OPT_MS:
    if (value.set)
      g_model = ModelState{};
    return OPT_DONE;
  case OPT_MB:
    // The option letter is b, but the model letter reported for it is 'm'.
    if (value.set)
      g_model = ModelState{'m', 2};
    return OPT_DONE;
  default:
    return OPT_NOT_MINE;
  }
}

void RegisterOptionHandlers() {
  OPT_Register(OPT_M, MemoryModelHandler);
  OPT_RegisterSub(OPT_M, OPT_MS, MemoryModelHandler);
  OPT_RegisterSub(OPT_M, OPT_MB, MemoryModelHandler);
}

// Register and operator keywords, with their token kinds.
struct ReservedWord {
  const char *name;
  int32_t kind;
};

// Two spellings may share a token kind, as temp2 and tmp2 do. The word page gets TOK_PAGE_WORD,
// which FunctionKind turns into the page operator.
constexpr ReservedWord kReservedWords[] = {
    {"a", REG_A},       {"b", REG_B},
    {"ccr", REG_CCR},   {"d", REG_D},
    {"x", REG_X},       {"y", REG_Y},
    {"sp", REG_SP},     {"pc", REG_PC},
    {"pcr", REG_PCR},   {"temp2", REG_TMP2},
    {"tmp2", REG_TMP2}, {"temp3", REG_TMP3},
    {"tmp3", REG_TMP3}, {"page", TOK_PAGE_WORD},
};

int g_keywordUseCount = 0;

void RegisterKeywords(int start) {
  if (!start) {
    // A stop without a matching start leaves the count at zero, so the next start still registers
    // the words.
    if (g_keywordUseCount > 0)
      --g_keywordUseCount;
    return;
  }
  // The count rises even when the words are already registered, so that each nested start is
  // balanced by its own stop.
  if (g_keywordUseCount++ > 0)
    return;
  RegisterDirectiveKeywords();
  for (const ReservedWord &w : kReservedWords)
    AddReservedWord(w.name, w.kind);
  for (const MnemonicRow *m = kMnemonicTable; m->name; ++m)
    AddInstruction(m->name, InstructionByNumber(m->number), m->number);
}

TargetLayer MakeTarget() {
  TargetLayer t;
  t.targetName = "Corla";
  t.buildNumber = 0;
  t.kernelDate = "Mar 10 1999";
  t.headerLine1 = "Norvane Corla-Assembler ";
  t.headerLine2 = "(c) Copyright Norvane 1987-1999";
  t.headerLine1Alt = "PELRIX Corla-Assembler ";
  t.headerLine2Alt = "(c) Copyright PELRIX AG 1991-1999";
  t.messages = CorlaMessageTable();
  t.msgComplexRelocatable = MSG_COMPLEX_RELOCATABLE;
  t.msgCommaExpected = MSG_COMMA_EXPECTED;
  t.msgTruncatedOneByte = MSG_TRUNCATED_ONE_BYTE;
  t.msgTruncatedTwoBytes = MSG_TRUNCATED_TWO_BYTES;
  t.msgTrailingCharacters = MSG_TRAILING_CHARACTERS;
  t.msgNotAnInstruction = MSG_NOT_AN_INSTRUCTION;
  t.optionDefinitions = kOptionDefinitions;
  t.optionTexts = kOptionTexts;
  t.registerOptionHandlers = RegisterOptionHandlers;
  t.startModules = StartCorlaModules;
  t.encodeInstruction = EncodeInstruction;
  t.functionKind = FunctionKind;
  t.andAsFunction = AndAsFunction;
  t.pageOf = PageOf;
  // FormatCodeItem compares an item's kind with these three to tell data, space and placeholders
  // from instructions, so they must differ from the modes the classes store there.
  t.dataItemKind = MODE_DATA;
  t.spaceItemKind = MODE_SPACE;
  t.placeholderItemKind = MODE_PLACEHOLDER;
  t.packKnownItems = true;
  t.writerTarget = &kCorlaTarget;
  t.memoryModelLetter = MemoryModelLetter;
  t.sixteenBitAddresses = [] { return true; };
  t.highestAddress = 0xFFFFFF; // the page register's pages end there
  t.sixteenBitAddressFields = true;
  t.pageWindow = kCorlaPageWindow;
  t.emitCodeItem = EmitCodeItem;
  return t;
}

} // namespace

const TargetLayer &CorlaTarget() {
  static const TargetLayer target = MakeTarget();
  return target;
}

void StartCorlaModules(int start) {
  // Started in this order and stopped in the reverse one.
  if (start) {
    InitInstructionTable(1);
    RegisterKeywords(1);
  } else {
    RegisterKeywords(0);
    InitInstructionTable(0);
  }
}

char MemoryModelLetter() { return g_model.letter; }
int32_t MemoryModelNumber() { return g_model.number; }

// The operator's own kind maps to itself; 0 means the token is no function.
int32_t FunctionKind(int32_t tokenKind) {
  return tokenKind == TOK_PAGE_WORD || tokenKind == TOK_FN_PAGE ? TOK_FN_PAGE : 0;
}

int32_t AndAsFunction(int32_t constant) { return constant == 0xFF0000 ? TOK_FN_PAGE : 0; }

// Address 0x028000 gives page 2. The mask drops bits above 23, including the sign bits a negative
// value shifts in, so -1 gives 0xFF.
int32_t PageOf(int32_t value) { return (value >> 16) & 0xFF; }

ToolResources CorlaResources() {
  // Static because the returned record points into this array after the function has ended.
  static constexpr StringResource kStrings[] = {
      {1, "NORVANE"},
      {2, "Zantro"},
      {3, "Zantro Corla assembler"},
      {4, "zuvodudi.ini"},
      {5, "V-2.0"},
      {2000, "Assembler"},
      {2001, "Assembler"},
      {2002, "asmcorla.txt"},
      {2003, "ASMOPTIONS"},
      {2004, "assembler source files (*.asm)|*.asm|All files (*.*)|*.*||"},
      {2005, "Assemble"},
      {2006, "Assembler"},
      {2007, "assembling"},
      {2008, "ASM"},
      {2009, "Zantro Version 2.0.%d%s"},
      {2010, "Select File to Assemble"},
  };
  return ToolResources{kStrings, sizeof kStrings / sizeof kStrings[0]};
}

} // namespace corla
