/*
 * Binds two related assemblers, the Pindar and the Sabik, to one assembler kernel by filling a
 * TargetLayer record for each. A constant Form holds most of what differs, and the handlers are
 * templates over it, so the kernel gets plain function pointers with the form already built in.
 * The kernel reaches the options, keywords and encoder through those pointers. The option handler
 * writes the current memory model to g_model, and the model accessors and the address-width hook
 * read it back when called. Separate string tables serve the two programs.
 */
#include "pindar.h"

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

namespace pindar {

namespace {

// What tells the two forms of the layer apart.
struct Form {
  // Initialised by position below, so the field order matters.
  const char *name;
  int instructions; // rows of the instruction table
  int mnemonics;    // rows of the mnemonic table
  bool pindarMode;  // what the -M group's reset sets
  int32_t optionBase;
  char largeLetter; // the letter of model 2
};

constexpr Form kPindar = {"Pindar", kInstructionCount, kMnemonicCount, true, 5401, 'm'};
constexpr Form kSabik = {"Sabik", kSabikInstructionCount, kSabikMnemonicCount, false, 5501, 'L'};

// -M group: 5401 -M, 5402 s, 5403 b (Pindar); 5501 -M, 5502 s, 5503 l (Sabik).
constexpr OptionDefinition kPindarOptionDefinitions[] = {
    {5401, OPT_KIND_LETTERSET, 0, OPT_GROUP_CODE, 4, 3, 0, 5402, ""},
    {5402, OPT_KIND_FLAG, 0, OPT_GROUP_CODE, 4, 3, 0, 0, ""},
    {5403, OPT_KIND_FLAG, 0, OPT_GROUP_CODE, 4, 3, 0, 0, ""},
    {-1, 0, 0, 0, 0, 0, 0, 0, nullptr},
};

constexpr OptionText kPindarOptionTexts[] = {
    {5401, "-M", "Memory Model", "", ""},
    {5402, "s", "Small Memory Model (default)", "Small Memory Model", ""},
    {5403, "b", "Banked Memory Model", "", ""},
    {-1, nullptr, nullptr, nullptr, nullptr},
};

// The ids must run on from Form::optionBase, since SetMemoryModel finds each option by its offset:
// 5501 is the group, 5501 + 1 is s, 5501 + 2 is l. The row with id -1 ends the table.
constexpr OptionDefinition kSabikOptionDefinitions[] = {
    {5501, OPT_KIND_LETTERSET, 0, OPT_GROUP_CODE, 4, 3, 0, 5502, ""},
    {5502, OPT_KIND_FLAG, 0, OPT_GROUP_CODE, 4, 3, 0, 0, ""},
    {5503, OPT_KIND_FLAG, 0, OPT_GROUP_CODE, 4, 3, 0, 0, ""},
    {-1, 0, 0, 0, 0, 0, 0, 0, nullptr},
};

// The user types a small l, but the model is recorded as kSabik.largeLetter, a capital L; compare
// MemoryModelLetter() with the latter.
constexpr OptionText kSabikOptionTexts[] = {
    {5501, "-M", "Memory Model", "", ""},
    {5502, "s", "Small Memory Model (default)", "Small Memory Model", ""},
    {5503, "l", "Large Memory Model", "Large Memory Model", ""},
    {-1, nullptr, nullptr, nullptr, nullptr},
};

// The defaults are the small model, so ModelState{} also serves as the reset value.
struct ModelState {
  char letter = 's';
  int32_t number = 1;
};
// One state for the whole process, shared by both forms.
ModelState g_model;

// One handler serves the group and both of its letters. Requests other than apply, and unknown
// ids, are answered with OPT_NOT_MINE and change nothing.
template <const Form &F> int SetMemoryModel(int request, int32_t id, OptionValue &value, std::string &) {
  if (request != OPT_REQ_APPLY)
    return OPT_NOT_MINE;
  constexpr int32_t base = F.optionBase;
  if (id == base) {
    // An unset group is the reset. Without it a second run in the same process would keep the
    // model of the first, such as 'm' after -Mb.
    if (!value.set) {
      g_model = ModelState{};
      SetPindarMode(F.pindarMode);
      SetDefaultBase(10);
    }
    return OPT_DONE;
  }
  if (id == base + 1) {
    // A cleared flag is accepted but leaves the model alone, so clearing s cannot undo a model
    // that b or l has chosen.
    if (value.set)
      g_model = ModelState{};
    return OPT_DONE;
  }
  if (id == base + 2) {
    if (value.set)
      g_model = ModelState{F.largeLetter, 2};
    return OPT_DONE;
  }
  return OPT_NOT_MINE;
}

template <const Form &F> void RegisterOptionHandlers() {
  constexpr int32_t base = F.optionBase;
  OPT_Register(base, SetMemoryModel<F>);
  OPT_RegisterSub(base, base + 1, SetMemoryModel<F>);
  OPT_RegisterSub(base, base + 2, SetMemoryModel<F>);
}

// Register and operator keywords, with their token kinds.
struct ReservedWord {
  const char *name;
  int32_t kind;
};

constexpr ReservedWord kReservedWords[] = {
    {"a", REG_A}, {"x", REG_X}, {"HIGH", KW_HIGH}, {"LOW", KW_LOW}, {"h", REG_H}, {"sp", REG_SP},
};

// Starts not yet matched by a stop.
int g_keywordUseCount = 0;

// Start and stop are counted. Only a start that finds the count at 0 adds words, so the form of a
// nested start is ignored.
void RegisterKeywords(int start, const Form &form) {
  if (!start) {
    // A stop without a start leaves the count at 0; a negative count would make later starts
    // register the words more than once.
    if (g_keywordUseCount > 0)
      --g_keywordUseCount;
    return;
  }
  if (g_keywordUseCount++ > 0)
    return;
  RegisterDirectiveKeywords();
  AddDirective("ELSEIF", DIR_ELSEIF_TYPE);
  for (const ReservedWord &w : kReservedWords)
    AddReservedWord(w.name, w.kind);
  // The Sabik's words must be the first rows of the mnemonic table, because a form takes a leading
  // run of it.
  for (int i = 0; i < form.mnemonics; ++i) {
    const MnemonicRow &m = kMnemonicTable[i];
    // The row is found by the instruction number, not by i, so the two tables need not have the
    // same order.
    AddInstruction(m.name, &kInstructionTable[m.number - kFirstInstruction], m.number);
  }
}

template <const Form &F> void StartModules(int start) {
  // Started in this order and stopped in the reverse one.
  if (start) {
    RegisterKeywords(1, F);
    InitInstructionTable(1, F.instructions);
  } else {
    InitInstructionTable(0, F.instructions);
    RegisterKeywords(0, F);
  }
}

// F is a reference parameter, so comparing its address with kPindar settles the form at compile
// time; whatever is not kPindar gets the Sabik values.
template <const Form &F> TargetLayer MakeTarget() {
  TargetLayer t;
  constexpr bool pindar = &F == &kPindar;
  const Form &form = F;
  t.targetName = form.name;
  t.buildNumber = 0;
  t.kernelDate = pindar ? "Nov 26 1998" : "Nov 25 1998";
  t.headerLine1 = pindar ? "Norvane Pindar-Assembler " : "Norvane Sabik-Assembler ";
  t.headerLine2 = "(c) Copyright Norvane 1987-1998";
  t.headerLine1Alt = pindar ? "PELRIX Pindar-Assembler " : "PELRIX Sabik-Assembler ";
  t.headerLine2Alt = "(c) Copyright PELRIX AG 1991-1998";
  t.messages = PindarMessageTable();
  t.msgComplexRelocatable = MSG_COMPLEX_RELOCATABLE;
  t.msgCommaExpected = MSG_COMMA_EXPECTED;
  t.msgTruncatedOneByte = MSG_TRUNCATED_ONE_BYTE;
  t.msgTruncatedTwoBytes = MSG_TRUNCATED_TWO_BYTES;
  t.msgTrailingCharacters = MSG_TRAILING_CHARACTERS;
  t.msgNotAnInstruction = pindar ? MSG_NOT_A_PINDAR_INSTRUCTION : MSG_NOT_A_SABIK_INSTRUCTION;
  t.optionDefinitions = pindar ? kPindarOptionDefinitions : kSabikOptionDefinitions;
  t.optionTexts = pindar ? kPindarOptionTexts : kSabikOptionTexts;
  t.registerOptionHandlers = RegisterOptionHandlers<F>;
  t.startModules = StartModules<F>;
  t.encodeInstruction = EncodeInstruction;
  t.functionKind = FunctionKind;
  t.andAsFunction = AndAsFunction;
  t.dataItemKind = MODE_DATA;
  t.spaceItemKind = MODE_SPACE;
  t.placeholderItemKind = MODE_PLACEHOLDER;
  t.packKnownItems = true;
  t.writerTarget = pindar ? &kPindarTarget : &kSabikTarget;
  // Stored as a function, not as a letter: the record is built once, while the model can change
  // with each command line.
  t.memoryModelLetter = MemoryModelLetter;
  // The Pindar's addresses have 16 bits; the Sabik's in its small model only.
  t.sixteenBitAddresses = pindar ? +[] { return true; } : +[] { return g_model.letter == 's'; };
  // 24-bit addresses in the banked and large models.
  t.highestAddress = 0xFFFFFF;
  // Its address fields have 16 bits in every model.
  t.sixteenBitAddressFields = true;
  t.emitCodeItem = EmitCodeItem;
  t.formatCodeItem = FormatCodeItem;
  return t;
}

// The string table of the program apindar or asabik (tool texts, window texts), with its title and its
// tips file.
constexpr char kPindarTitle[] = "Zantro Pindar assembler";
constexpr char kSabikTitle[] = "Zantro Sabik assembler";
constexpr char kPindarTips[] = "asmpindar.txt";
constexpr char kSabikTips[] = "asmsabik.txt";

// Title and Tips must be named arrays with static storage, as a string literal cannot be a
// template argument.
template <const char *Title, const char *Tips> ToolResources Resources() {
  static constexpr StringResource kStrings[] = {
      {1, "NORVANE"},
      {2, "Zantro"},
      {3, Title},
      {4, "zuvodudi.ini"},
      {5, "V-2.0"},
      {2000, "Assembler"},
      {2001, "Assembler"},
      {2002, Tips},
      {2003, "ASMOPTIONS"},
      {2004, "assembler source files (*.asm)|*.asm|All files (*.*)|*.*||"},
      {2005, "Assemble"},
      {2006, "Assembler"},
      {2007, "assembling"},
      {2008, "ASM"},
      {2009, "Zantro Version 2.0.%d%s"},
      {2010, "Select File to Assemble"},
  };
  // The result points into kStrings, which is static and so outlives the call.
  return ToolResources{kStrings, sizeof kStrings / sizeof kStrings[0]};
}

} // namespace

// Built on the first call and kept until the program ends, so callers may hold the reference.
const TargetLayer &PindarTarget() {
  static const TargetLayer target = MakeTarget<kPindar>();
  return target;
}

const TargetLayer &SabikTarget() {
  static const TargetLayer target = MakeTarget<kSabik>();
  return target;
}

ToolResources PindarResources() { return Resources<kPindarTitle, kPindarTips>(); }
ToolResources SabikResources() { return Resources<kSabikTitle, kSabikTips>(); }

char MemoryModelLetter() { return g_model.letter; }
int32_t MemoryModelNumber() { return g_model.number; }

// Accepts the keyword as well as the function kind itself, so applying it twice gives the same
// result. 0 means the token is no such function.
int32_t FunctionKind(int32_t tokenKind) {
  switch (tokenKind) {
  case KW_HIGH:
  case TOK_FN_HIGH:
    return TOK_FN_HIGH;
  case KW_LOW:
  case TOK_FN_LOW:
    return TOK_FN_LOW;
  default:
    return 0;
  }
}

// Only the exact masks count: 0xFF00 gives TOK_FN_HIGH and 0xFF gives TOK_FN_LOW, while 0xFFFF or
// 0x0F gives 0. The mask leaves the bits in place ($1234 & $FF00 is $1200, but the high byte is
// $12), so a caller must still tell a masked address from a byte.
int32_t AndAsFunction(int32_t constant) {
  return constant == 0xFF00 ? TOK_FN_HIGH : constant == 0xFF ? TOK_FN_LOW : 0;
}

} // namespace pindar
