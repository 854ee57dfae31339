// Numbered messages: tables, kinds, limits and kind changes.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <string>

// Kinds used between the message modules and the shell.
enum : int {
  MSG_KIND_FATAL = 0,
  MSG_KIND_ERROR = 1,
  MSG_KIND_WARNING = 2,
  MSG_KIND_INFORMATION = 3,
  MSG_KIND_PLAIN = 4,
  MSG_KIND_DISABLED = 5,
};

// Flags of a MessageEntry.
inline constexpr uint32_t MSG_HAS_ARGS = 0x2;
inline constexpr uint32_t MSG_ERROR_ROW = 0x20000; // set on error and fatal rows; not read
inline constexpr uint32_t MSG_DEFAULT_DISABLED = 0x40000;
inline constexpr uint32_t MSG_DEFAULT_INFORMATION = 0x80000;
inline constexpr uint32_t MSG_DEFAULT_WARNING = 0x100000;
inline constexpr uint32_t MSG_DEFAULT_ERROR = 0x200000;
inline constexpr uint32_t MSG_DEFAULT_FATAL = 0x400000;
inline constexpr uint32_t MSG_MOVE_DISABLED = 0x800000;
inline constexpr uint32_t MSG_MOVE_INFORMATION = 0x1000000;
inline constexpr uint32_t MSG_MOVE_WARNING = 0x2000000;
inline constexpr uint32_t MSG_MOVE_ERROR = 0x4000000;
// A message that may be moved to any kind but fatal.
inline constexpr uint32_t MSG_MOVE_ANY =
    MSG_MOVE_DISABLED | MSG_MOVE_INFORMATION | MSG_MOVE_WARNING | MSG_MOVE_ERROR;
inline constexpr uint32_t MSG_CURRENT_DISABLED = 0x8000000;
inline constexpr uint32_t MSG_CURRENT_INFORMATION = 0x10000000;
inline constexpr uint32_t MSG_CURRENT_WARNING = 0x20000000;
inline constexpr uint32_t MSG_CURRENT_ERROR = 0x40000000;
inline constexpr uint32_t MSG_CURRENT_FATAL = 0x80000000;

// One row of a message table; a table ends with a row whose number is -1.
struct MessageEntry {
  int32_t number;
  uint32_t flags;       // MSG_HAS_ARGS, one default kind, may-move bits (current-kind bits are kept apart)
  int32_t module;       // owning module's tag; not read
  const char *text;     // printf format of the message
  const char *argNames; // one name per conversion, blank separated, or nullptr
};
// A message table: an array of MessageEntry rows ended by number -1.
using MessageTable = const MessageEntry *;

// The fields of a registered row (the prefixed text and current kind live in the registry).
struct MessageRow {
  const MessageEntry *entry;
  uint32_t flags;            // the entry's flags with the current-kind bit
  const std::string *prefix; // the message prefix when the row was registered
  // "%s%d: %s": prefix, number and text ("A1000: Conditional directive not closed"), put together when
  // first asked (MSG_RowText): a tool registers some hundred rows at every start and reports few.
  mutable std::string text;
};

using MessageErrorFn = void (*)(int errorsOccurred, int mustStop);

void MSG_Init(MessageErrorFn onError, const char *prefix);
void MSG_RegisterTable(MessageTable table);
void MSG_RegisterCommonMessages();
void MSG_Exit();

const MessageRow *MSG_Find(int32_t number);
// The row's prefixed text.
const std::string &MSG_RowText(const MessageRow *row);
// Walks all rows by one global index; nullptr at the end.
const MessageRow *MSG_NextRow(int32_t &index);

// Reports a numbered message with the row's text as format and the given arguments; position -1 means
// "no position", an empty or null file "no file". Returns the error-occurred flag.
// The format comes from the message table, so the arguments cannot be checked by the compiler.
int MSG_Report(int32_t number, const char *file, int32_t line, int32_t column, int32_t position, ...);
int MSG_ReportV(int32_t number, const char *file, int32_t line, int32_t column, int32_t position,
                va_list args);

// Counts a numbered message that its caller leaves unprinted (one more at a line that has said all it has
// to say) as MSG_Report would count it: towards its kind's limit, the error-occurred and must-stop flags and
// `onError`; when it is the one past the limit, the overflow message 2 is printed in its place. Returns the
// error-occurred flag.
int MSG_CountUnprinted(int32_t number);

// Kind and printing decision of a row; counts when `count`; `overflowKind` receives "INFORMATION",
// "WARNING" or "ERROR" when this message is replaced by the overflow message 2.
int MSG_CheckLimits(const MessageRow *row, int count, const char **overflowKind, int *kind);

// Registers the message options (-V handler, limits, and with `kindChanges` -WmsgS*) and the format options.
void MSG_RegisterOptions(int kindChanges);

// Message settings page.
const char *MSG_DisplayText(int32_t number);
int MSG_CanMove(int32_t number, char letter);
char MSG_DefaultKind(int32_t number);
char MSG_CurrentKind(int32_t number);
// nullptr on success, else "Cannot change message".
const char *MSG_SetKind(int32_t number, char letter);
// Command-line text of all kind changes to the kind of option 953..956 (-1: any kind).
std::string MSG_KindOptionText(int32_t optionId);
std::string MSG_KindOptionWord(const MessageRow *row, int32_t optionId);

// Flags of the current run.
int MSG_ErrorOccurred();
int MSG_MustStop();
// Whether the last message reported was printed as itself: not dropped by its limit, disabled, or replaced
// by the overflow message. Context lines that follow a message are printed only then.
int MSG_LastPrinted();
// Remaining counts (for tests).
int32_t MSG_RemainingErrors();

// Numbered-message counters of the linker's summary (kept in every mode; cleared by MSG_Init and by
// ProcessFiles). Errors include fatal messages.
void MSG_ResetCounters();
void MSG_GetCounters(int32_t *errors, int32_t *warnings, int32_t *informations);
