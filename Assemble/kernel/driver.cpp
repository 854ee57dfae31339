/*
 * Runs one source file through the assembler and gathers what the reporting routines learn on the
 * way. AssembleOneFile resets the shared state, starts the base and kernel modules, assembles,
 * then shuts everything down in reverse and returns the error flag. Numbered messages go through
 * ReportNumberedV and plain-text ones through ReportAt; both consult the same list of silenced
 * lines, the same observer and the same assembled line. That state lives in a single file-local
 * object, so two assemblies cannot overlap. The same object holds a short list of pending labels
 * and the running code size.
 */
#include "driver.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "COMMON/topcom.h"
#include "kernel.h"
#include "kpools.h"
#include "lexer.h"
#include "listrec.h"
#include "macros.h"
#include "source.h"

namespace {

constexpr uint32_t E = MSG_DEFAULT_ERROR | MSG_ERROR_ROW;
// A warning may be disabled, or made an information or an error.
constexpr uint32_t W = MSG_DEFAULT_WARNING | MSG_MOVE_ANY;
// Marks rows whose text takes printf arguments; these rows also carry a last string naming the
// arguments in order.
constexpr uint32_t A = MSG_HAS_ARGS;

// The texts are used as printf formats, so a caller's variadic arguments must match the row in
// number and type: 1411, for instance, takes two strings, three ints and a string. The rows are
// not strictly sorted (1411 stands before 1410), and the row numbered -1 ends the table and must
// stay last.
constexpr MessageEntry kMessages[] = {
    {1000, E, 1, "Conditional directive not closed", nullptr},
    {1001, E, 1, "Conditional else not allowed here", nullptr},
    {1051, E, 1, "Zero Division in expression", nullptr},
    {1052, E, 1, "Right parenthesis expected", nullptr},
    {1053, E, 1, "Left parenthesis expected", nullptr},
    {1054, E, 1, "References on non-absolute objects are not allowed when options -FA1 or -FA2 are enabled",
     nullptr},
    {1055, E, 1, "Error in expression", nullptr},
    {1056, E, 1, "Error at end of expression", nullptr},
    {1057, E | A, 1, "Illegal digit '%s' in the %s number %s: %s", "Digit Base Number Advice"},
    {1101, E, 1, "Illegal label: label is reserved", nullptr},
    {1103, E, 1, "Illegal redefinition of label", nullptr},
    {1104, E | A, 1, "Undeclared user defined symbol : %s", "Symbol"},
    {1201, E | A, 1,
     "Label %s referenced in directive ABSENTRY. Only labels defined in a code segment are allowed in the "
     "ABSENTRY directive",
     "Label"},
    {1251, E, 1, "Cannot open object file: Object file name too long", nullptr},
    {1301, E | A, 1, "Structured type redefinition: %s", "Type name"},
    {1302, E | A, 1, "Type %s is previously defined as label", "Type name"},
    {1303, E, 1, "No type defined", nullptr},
    {1304, E | A, 1, "Field %s is not declared in specified type", "Field name"},
    {1305, E, 1, "Type name expected", nullptr},
    {1401, E, 1, "Value out of range -128..127", nullptr},
    {1402, E, 1, "Value out of range -32768..32767", nullptr},
    {1405, E, 1, "PAGE with initialized RAM not supported", nullptr},
    {1406, E, 1, "HIGH with initialized RAM not supported", nullptr},
    {1407, E, 1, "LOW with initialized RAM not supported", nullptr},
    {1408, E, 1, "Code size per section is limited to 32Kb", nullptr},
    {1409, E, 1,
     "HIGH, LOW or PAGE of a label, or a label's mask, with a constant added after it does not fit a field of "
     "more than one byte: the linker sets the last byte only, and the sum may carry into the bytes before "
     "it; write the field as bytes (DC.B) or leave the constant out",
     nullptr},
    {1411, E | A, 1,
     "The %s of a label masked in place (label&%s) lies in bits %d to %d, beyond a field of %d bits: %s",
     "Byte Mask First Last Bits Advice"},
    {1410, E, 1, "EQU or SET labels are not allowed in a PC Relative addressing mode.", nullptr},
    {1501, E, 1, "Lexical Error in first or second field", nullptr},
    {1502, E, 1, "Reserved identifiers are not allowed as instruction or directive.", nullptr},
    {1601, E, 1, "Label must be terminated with a ':'", nullptr},
    {1602, E | A, 1, "Invalid character at end of label (%s): semi colon or space expected", "Label Name"},
    {1603, E | A, 1, "Directive, instruction or macro name expected: %s detected", "Symbol"},
    {1604, E | A, 1, "Invalid character detected at the beginning of the line: %s", "Character"},
    {1605, E | A, 1, "Invalid label name: %s", "Label name"},
    {2301, E, 1, "Label is missing", nullptr},
    {2302, E, 1, "Macro name is missing", nullptr},
    {2303, E, 1, "ENDM is illegal", nullptr},
    {2304, E, 1, "Macro definition within definition", nullptr},
    {2305, E, 1, "Illegal redefinition of instruction or directive name", nullptr},
    {2306, E, 1, "Macro not closed at end of source", nullptr},
    {2307, W, 1, "Macro redefinition", nullptr},
    {2308, E, 1, "File name expected", nullptr},
    {2309, E | A, 1, "Cannot include %s: %s", "File Reason"},
    {2310, E, 1, "Size specification expected", nullptr},
    {2311, E, 1, "Symbol name expected", nullptr},
    {2312, E, 1, "String expected", nullptr},
    {2313, E, 1, "Nesting of include files exceeds 50", nullptr},
    {2314, E, 1, "Expression must be absolute", nullptr},
    {2316, E, 1, "Section name required", nullptr},
    {2317, E, 1, "Illegal redefinition of section name", nullptr},
    {2318, E, 1, "Section not declared", nullptr},
    {2319, E, 1, "No section link to this label", nullptr},
    {2320, E, 1, "Value too small", nullptr},
    {2321, E, 1, "Value too big", nullptr},
    {2323, W, 1, "Label is ignored", nullptr},
    {2324, E, 1, "Illegal Base (2,8,10,16) ", nullptr},
    {2325, E, 1, "Comma or Line end expected", nullptr},
    {2326, E, 1, "Label is redefined", nullptr},
    {2327, E, 1, "ON or OFF expected", nullptr},
    {2328, W, 1, "Value is truncated", nullptr},
    {2329, E, 1, "FAIL found", nullptr},
    {2330, E, 1, "String is not allowed", nullptr},
    {2332, W, 1, "FAIL found", nullptr},
    {2333, E, 1, "Forward reference not allowed", nullptr},
    {2334, E, 1, "Only labels defined in the current assembly unit can be referenced in an EQU expression",
     nullptr},
    {2335, E, 1, "Exported SET label is not supported", nullptr},
    {2336, W, 1, "Value too big", nullptr},
    {2338, E | A, 1, "%s", "Reason"},
    {2339, E, 1, "Address lower than segment current position", nullptr},
    {2340, E, 1, "Macro parameter already defined", nullptr},
    {2341, E, 1,
     "Relocatable Section Not Allowed: an Absolute file is currently directly generated; -F2 writes a "
     "relocatable object for the linker, or the code follows an ORG",
     nullptr},
    {2342, E, 1, "Label in an OFFSET section cannot be exported", nullptr},
    {2343, E, 1, "Illegal size char", nullptr},
    {2344, W, 1, "Value too small", nullptr},
    {2345, E, 1, "Embedded type definition not allowed", nullptr},
    {2346, E, 1, "Directive or instruction not allowed in a type definition", nullptr},
    {2347, E, 1, "Segment must be aligned on a 4 bytes boundary", nullptr},
    {2348, W, 1, "Segment must not begin at address 0 when generating Elf/Dwarf 2.0 object files", nullptr},
    {2343, E, 1, "Size specification expected", nullptr},
    {4703, E, 1, "", nullptr},
    {-1, 0, 0, nullptr, nullptr},
};

struct DriverState {
  bool started = false;
  // The result of the assembly: nonzero makes AssembleOneFile return failure and suppresses the
  // code size line.
  int errorFlag = 0;
  // Kept apart from errorFlag: StartAssembly does not reset it, so it holds across files until
  // ClearErrorSeen is called.
  bool errorSeen = false;
  int32_t codeSize = 0;
  // Only the first pendingCount slots, at most five, are meaningful; clearing resets the count and
  // leaves old pointers behind.
  LabelEntry *pending[5] = {};
  int32_t pendingCount = 0;
  // Borrowed, not owned: the line must outlive its use here, since LineText reads its text while a
  // message is being printed.
  const LineRecord *assembledLine = nullptr;
  Position pseudoCall;
  ReportObserver observer = nullptr;
  // Lines whose one error says all (a line cut short): later messages at them are left out, but counted (a
  // line of a macro expansion is at its call, which may be assembled again and again), each line once.
  std::vector<Position> silenced;
};
DriverState g;

bool Silenced(const Position &position) {
  for (const Position &at : g.silenced)
    if (at.line == position.line && std::strcmp(at.file, position.file) == 0)
      return true;
  return false;
}

// Falls back to an empty string, so the result can be passed to a %s conversion even when no line
// is set.
const char *LineText() { return g.assembledLine && g.assembledLine->text ? g.assembledLine->text : ""; }

void ReportNumberedV(int32_t number, const Position &position, va_list args) {
  Position pos = position;
  bool pseudo = (ListingState() & LIST_PSEUDO) != 0;
  // Inside a pseudo-instruction the message is moved to the call's position, and this happens
  // before the silence check, so it is the call's line that must be silenced.
  if (pseudo)
    pos = g.pseudoCall;
  if (!g.silenced.empty() && Silenced(pos)) {
    // A silenced message is still counted, and if that count reports an error the assembly fails
    // although nothing is printed.
    if (MSG_CountUnprinted(number))
      g.errorFlag = 1;
    return;
  }
  if (g.observer) {
    va_list copy;
    // Formatting consumes a va_list, and MSG_ReportV still needs the arguments afterwards, so the
    // observer's text is built from a copy.
    va_copy(copy, args);
    const MessageRow *row = MSG_Find(number);
    std::string text = row && row->entry && row->entry->text ? STR_VPrintf(row->entry->text, copy) : "";
    va_end(copy);
    // Numbered messages reach the observer with kind -1, while ReportAt passes number -1 and a
    // real kind; an observer can tell the two apart by this.
    g.observer(number, -1, pos, text.c_str());
  }
  int result = MSG_ReportV(number, pos.file, pos.line, pos.column, pos.offset, args);
  if (result)
    g.errorFlag = 1;
  if (const MessageRow *row = MSG_Find(number)) {
    // Tests the row's current severity rather than its default, so a warning raised to an error
    // counts as an error seen.
    uint32_t f = row->flags;
    if (f & (MSG_CURRENT_ERROR | MSG_CURRENT_FATAL))
      g.errorSeen = true;
  }
  // The follow-up lines below only make sense under a printed message, so they are dropped when
  // the message itself was not shown.
  if (!MSG_LastPrinted())
    return;
  if (pseudo)
    MSG_Print(4, "", 0, -1, "%s", "(Error while expanding pseudo-instruction)");
  if (MacroDepth() > 0)
    MSG_Print(3, "", 0, -1, "Macro Expansion %s \n", LineText());
}

} // namespace

const MessageEntry *KernelMessageTable() { return kMessages; }

void SetErrorFlag() { g.errorFlag = 1; }
void SetErrorFlagTo(int value) { g.errorFlag = value; }
bool ErrorFlag() { return g.errorFlag != 0; }
bool ErrorSeen() { return g.errorSeen; }
void ClearErrorSeen() { g.errorSeen = false; }

// Kinds below 2 count as errors seen, but errorFlag is left alone; callers that want the assembly
// to fail set it themselves. The text is printed through "%s", so percent signs in it are
// harmless.
void ReportAt(int kind, const Position &position, const char *text) {
  if (!g.silenced.empty() && Silenced(position))
    return;
  if (kind < 2)
    g.errorSeen = true;
  if (g.observer)
    g.observer(-1, kind, position, text);
  UI_BeginMessage(-1, kind, position.file, position.line, position.column, position.offset, text);
  if (MacroDepth() > 0)
    MSG_Print(kind, position.file, position.line, position.offset, "%s\nMacro Call : %s \n", text,
              LineText());
  else
    MSG_Print(kind, position.file, position.line, position.offset, "%s\n", text);
  UI_EndMessage();
}

void ErrorAtLine(const char *text, const Position &position) {
  // Set before the call because ReportAt returns early on a silenced line and never sets this
  // flag, so the assembly fails even if the text is not shown.
  g.errorFlag = 1;
  ReportAt(1, position, text);
}

// A null file name is stored as an empty string because Silenced hands it to strcmp. Checking
// first keeps each line in the list once, however often a macro call on it is expanded.
void SilenceRestOfLine(const Position &position) {
  Position at = position;
  at.file = position.file ? position.file : "";
  if (!Silenced(at))
    g.silenced.push_back(at);
}

void ErrorAtToken(const char *text) {
  g.errorFlag = 1;
  ReportAt(1, TokenPosition(), text);
}

// The position is taken by value since va_start may not be given a parameter of reference type.
void ReportNumbered(int32_t number, Position position, ...) {
  va_list args;
  va_start(args, position);
  ReportNumberedV(number, position, args);
  va_end(args);
}

void ReportNumberedAtToken(int32_t number, ...) {
  va_list args;
  va_start(args, number);
  ReportNumberedV(number, TokenPosition(), args);
  va_end(args);
}

void SetPseudoCallPosition(const Position &position) { g.pseudoCall = position; }
void SetAssembledLine(const LineRecord *line) { g.assembledLine = line; }
const LineRecord *AssembledLine() { return g.assembledLine; }
void SetReportObserver(ReportObserver observer) { g.observer = observer; }

// Labels past the fifth are counted but not stored. After seven calls the raw count is 7,
// PendingLabelCount gives 5, and PendingLabel(5) gives nullptr.
void AddPendingLabel(LabelEntry *label) {
  if (g.pendingCount < 5)
    g.pending[g.pendingCount] = label;
  ++g.pendingCount;
}
int32_t PendingLabelCount() { return g.pendingCount > 5 ? 5 : g.pendingCount; }
LabelEntry *PendingLabel(int32_t i) { return i >= 0 && i < PendingLabelCount() ? g.pending[i] : nullptr; }
void ClearPendingLabels() { g.pendingCount = 0; }

void AddCodeSize(int32_t bytes) {
  // Adds in unsigned arithmetic because signed overflow is undefined; a negative amount still
  // subtracts, so 10 plus -4 gives 6.
  g.codeSize = static_cast<int32_t>(static_cast<uint32_t>(g.codeSize) + bytes);
}
int32_t CodeSize() { return g.codeSize; }

// Does nothing while an assembly is already running, so a repeated call cannot wipe its counters.
// The observer is deliberately outside the reset and stays installed from file to file.
void StartAssembly() {
  if (g.started)
    return;
  g.codeSize = 0;
  g.errorFlag = 0;
  g.silenced.clear();
  g.pendingCount = 0;
  g.assembledLine = nullptr;
  g.started = true;
}

void FinishAssembly() {
  if (!g.started)
    return;
  // The size is printed only for an error-free assembly, so this must run before the next
  // StartAssembly clears the flag.
  if (!g.errorFlag)
    MSG_Print(4, "", 0, -1, "Code Size: %ld", static_cast<long>(g.codeSize));
  g.assembledLine = nullptr;
  g.started = false;
}

// Returns 0 without starting anything for a null path; otherwise returns the error flag, nonzero
// on failure.
int AssembleOneFile(const char *path, int32_t index) {
  if (!path)
    return 0;
  // Comes before the modules start, because it clears the error flag and would otherwise erase
  // errors raised while they start.
  StartAssembly();
  StartBaseModules(1);
  StartKernelModules(1);
  int kept = 0;
  if (PushSourceFile(path, nullptr) > 0) {
    AssembleFile(path);
    // The flag is copied before shutdown, so the beep and the return value reflect the state at
    // the end of assembling.
    kept = g.errorFlag;
  } else {
    // A source that cannot be pushed fails the run here; setting the shared flag as well keeps
    // FinishAssembly from printing a code size.
    kept = g.errorFlag = 1;
  }
  if (kept)
    ErrorBeep();
  // Modules stop in the reverse of their starting order, kernel before base.
  StartKernelModules(0);
  StartBaseModules(0);
  FinishAssembly();
  MarkFileAssembled(true);
  return kept;
}
