// The interface through which a processor target layer binds to the assembler kernel.
//
// A target layer (Corla, Pindar, Sabik) fills one `TargetLayer` record with its texts, tables and
// callbacks and hands it to `AsmBindTarget` before the program binds the kernel to the common services.
// The program of an assembler is then two lines:
//
//     int main(int argc, char **argv) {
//       AsmBindTarget(&CorlaTarget());                                  // the Corla layer's record
//       return ToolMain(argc, argv, kCorlaResources, FillToolDescriptor); // kernel.h, ccpp/toolmain.h
//     }
//
// The kernel then runs everything that is machine-independent and calls back into the record:
//   - at every command line: registers the target's message rows after its own, the target's option table
//     pair after its own, and calls `registerOptionHandlers` between the listing options and -F (the
//     memory-model group -M lives in the target: Corla 5301.., Pindar 5401.., Sabik 5501..);
//   - at the start and stop of every input file: `startModules`, where the target registers its keywords
//     (RegisterDirectiveKeywords of directives.h, then AddReservedWord and AddInstruction of lexer.h; the
//     compatibility mode is CompatibilityMode() of kernel.h) and fills its instruction index;
//   - for every line whose operation is an instruction: `encodeInstruction`, with the lexer on the first
//     token of the operand field. A typical encoder: BeginInstructionLine (source.h), read the operands with
//     the lexer and Evaluate (expr.h), build the item (PlaceBuiltItem of targethelp.h, or a CodeItem placed
//     with PlaceItem of sections.h: an item whose bytes are all known is then kept packed when the target
//     allows it, `packKnownItems`); errors through ReportNumberedAtToken (driver.h);
//   - for directive codes the kernel does not own (the target's own directives): `processDirective`;
//   - while evaluating expressions: `functionKind` (a reserved word such as "page", "HIGH", "LOW" becomes
//     a function), `andAsFunction`, `pageOf`; a ".B"/".W" suffix of a label reference is in
//     ExprNode::sizeSuffix;
//   - after the line loop and the debug listing: the code-generation pass (codegen.h), which walks the
//     sections and calls `emitCodeItem` for every item that is not one of the kernel's own; the emitter
//     writes its opcode bytes and has its operand fields written through EmitByte / EmitWord / EmitLong
//     (valuefields.h), which record the fix-ups. The pass writes the object or absolute file through the
//     writers with `writerTarget` (kCorlaTarget, kPindarTarget, kSabikTarget of the writers). The bytes
//     the emitter wrote are kept in the item (code word and extension word) for the listing;
//   - when a listing file is wanted, after the output file: `formatCodeItem` for the code column of every
//     listed item (listing.h).
//
// Memory: an encoder that keeps an operand's expression in its CodeItem keeps its nodes until the end of the
// file; an absolute operand is better stored as a value (CodeItem::code) and its nodes given back with
// ReleaseExpression, so that memory grows only with symbols and output.
//
// The kernel's own code items (data, reserved space, placeholders) carry the kinds the target gives below,
// so that its emitter and its listing formatter can tell them from its instructions.
#pragma once

#include <cstdint>
#include <string>

#include "Assemble/writers/relocation_kinds.h"
#include "asmtypes.h"

struct MessageEntry;
struct OptionDefinition;
struct OptionText;
struct FieldRecord;
struct WriterTarget;

// The listing's view of one code item: its bytes as upper-case hexadecimal digits, two a byte, a blank after
// every second byte, with the digits of the bytes that a fix-up fills shown as "x"; the item's address (the
// offset, plus the section's address in an absolute section; -1 for an item without an address) and whether
// that address is absolute.
struct FormattedCodeItem {
  std::string text;
  int32_t address = 0;
  bool absolute = false;
};

struct TargetLayer {
  // ---- Identity ----
  const char *targetName = ""; // "Corla": version texts, the shell's names ("ACorla_Assembler")
  int32_t buildNumber = 0;
  const char *kernelDate = ""; // "Mar 10 1999": the -V lines of the kernel and the target
  // Page-header lines 1 and 2 of the listing: the maker's, and the writing firm's (hidden option -^W).
  const char *headerLine1 = ""; // "Norvane Corla-Assembler "
  const char *headerLine2 = "";
  const char *headerLine1Alt = ""; // "PELRIX Corla-Assembler "
  const char *headerLine2Alt = "";

  // ---- Messages ----
  // The target's rows, ended by number -1; registered after the kernel's rows.
  const MessageEntry *messages = nullptr;
  // Numbers the kernel reports on the target's behalf (Corla / Pindar and Sabik).
  int32_t msgComplexRelocatable = 12002; // 13403
  int32_t msgCommaExpected = 12007;      // 13005
  int32_t msgTrailingCharacters = 12109; // 13108
  int32_t msgNotAnInstruction = 12202;   // 13203, 13202
  int32_t msgTruncatedOneByte = 12003;   // 13003
  int32_t msgTruncatedTwoBytes = 12004;  // 13004

  // ---- Options ----
  // An option table pair of the target (its memory-model group), or nullptr; and the registration of its
  // handlers, called among the kernel's registrations (after the listing options, before -F).
  const OptionDefinition *optionDefinitions = nullptr;
  const OptionText *optionTexts = nullptr;
  void (*registerOptionHandlers)() = nullptr;

  // ---- Modules ----
  // Start (non-zero) or stop (zero) of the target's modules for one input file: keyword registration,
  // instruction index, and whatever else the target keeps per file. Use-counted by the target.
  void (*startModules)(int start) = nullptr;

  // ---- Lines ----
  // An instruction line: the lexer stands on the first token of the operand field. The target defines the
  // line's label, builds a CodeItem, places it (PlaceCodeItem) and lists it (ListCode).
  void (*encodeInstruction)(LineRecord *line, const FieldRecord &fields,
                            const KeywordEntry *keyword) = nullptr;
  // A directive whose code the kernel does not own; the label has been handled per directiveTakesLabel.
  void (*processDirective)(int32_t code, LineRecord *line, const FieldRecord &fields) = nullptr;
  // Whether a target directive's label is defined at the location before it runs (default: yes).
  int (*directiveTakesLabel)(int32_t code) = nullptr;

  // ---- Expressions ----
  // A token kind the target turns into a function kind (68 page, 69 high, 70 low), or 0.
  int32_t (*functionKind)(int32_t tokenKind) = nullptr;
  // The function kind an AND with this constant stands for (a relocatable left operand), or 0.
  int32_t (*andAsFunction)(int32_t constant) = nullptr;
  // The page of an address (Corla: bits 16 to 23).
  int32_t (*pageOf)(int32_t value) = nullptr;

  // ---- Code items ----
  // Kinds of the items that the kernel's directives make: data, reserved space, placeholder.
  int32_t dataItemKind = 18;
  int32_t spaceItemKind = 19;
  int32_t placeholderItemKind = 21;
  // Whether an item whose bytes are all known when it is placed (no detail record) may be kept packed
  // (sections.h, PlaceItem): its bytes are then written by the kernel as the code and extension words
  // stand, big-endian (the data item's value in its size), and `emitCodeItem` never sees it.
  bool packKnownItems = false;

  // ---- Output ----
  // The writers' record of the target (machine number, TargetParameters, fix-up translation, debug
  // addresses): with it the kernel's code-generation pass writes the object or absolute file.
  const WriterTarget *writerTarget = nullptr;
  // Code and data of an absolute section that starts in the first 64 KB must end there: the processor's
  // addresses have 16 bits (the page windows of a banked model are sections that start above 0xFFFF). Asked
  // of the memory model the options chose (the Sabik's large model has more); absent: no such limit.
  bool (*sixteenBitAddresses)() = nullptr;
  // Whether the family's address fields (an extended operand, DC.W, a vector) have 16 bits, whatever the
  // model: such a field takes a label's address below 0x10000, or one a page's window shows, and refuses any
  // other (the Sabik's large model places code above 0xFFFF, which its 16-bit fields do not reach either).
  bool sixteenBitAddressFields = false;
  // The window through which a banked model's program counter sees a page above 0xFFFF, whose labels a
  // 16-bit address field names by their window address (none: such a label is out of its reach).
  PageWindowRange pageWindow;
  // The processor's last address in any model (its page register's reach), which no line may place a byte
  // beyond, as the linker places none; 0: the kernel's own limit alone (kHighestAddress).
  uint32_t highestAddress = 0;
  // The memory-model letter that the file's note carries ('s' when absent).
  char (*memoryModelLetter)() = nullptr;
  // Writes one code item's bytes at its offset into the section's bytes, its operand fields through the
  // kernel's value-field helpers (valuefields.h). The kernel's own data, space and placeholder items are
  // written by the kernel.
  void (*emitCodeItem)(CodeItem *item, uint8_t *sectionBytes) = nullptr;
  // After the debug listing: produce the object or absolute file for the source path. When absent, the
  // kernel's pass (GenerateCode, codegen.h) runs with writerTarget.
  void (*startCodeGeneration)(const char *sourcePath) = nullptr;

  // ---- Listing ----
  // The object-code text of an item for the listing file (called after the code-generation pass, when the
  // items hold their final bytes). When absent, the kernel shows the item's bytes with the bytes that a
  // recorded fix-up fills as "x" (FormatItemBytes, listing.h).
  FormattedCodeItem (*formatCodeItem)(const CodeItem &item) = nullptr;
};

// Binds the target layer (before the kernel binds to the common services). The record must outlive the
// program's use of the kernel.
void AsmBindTarget(const TargetLayer *target);
// The bound target (an empty record when none was bound).
const TargetLayer &Target();
