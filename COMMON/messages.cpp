/*
 * Keeps a registry of numbered messages built from static tables and decides for each report
 * whether it is printed, replaced by an overflow notice or dropped. FindRow looks a number up, its
 * prefixed text serves as the printf format, MSG_CheckLimits charges it to the allowance of its
 * current kind, and the UI and formatting calls then show it. The functions share the one `msg`
 * state: tables take the prefix set by MSG_Init, so that call comes before their registration. The
 * settings functions and the option handler change current kinds and limits in the same state.
 */
#include "COMMON/messages.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "COMMON/topcom.h"

namespace {

// Cleared before a current kind is set: a row carries at most one of these bits, and a leftover
// one could win the earlier test in MSG_CheckLimits or LetterOf.
constexpr uint32_t kCurrentBits = MSG_CURRENT_DISABLED | MSG_CURRENT_INFORMATION | MSG_CURRENT_WARNING |
                                  MSG_CURRENT_ERROR | MSG_CURRENT_FATAL;

// One registered table. Its rows are complete before the node enters `msg.nodes` and are not added
// to afterwards; moving a node hands over the row buffer, so row pointers survive further
// registrations and end with MSG_Exit.
struct Node {
  MessageTable table;
  std::vector<MessageRow> rows;
  // Rows of this table plus those of the tables before it: tables of 3 and 5 rows hold 3 and 8.
  int32_t runningCount;
};

struct MessageState {
  std::vector<Node> nodes;
  std::string prefix;
  // The prefixes the rows were registered with (each row points to its own).
  std::vector<std::unique_ptr<std::string>> prefixes;
  MessageErrorFn onError = nullptr;
  // Messages of each kind still allowed. At 0 the next one is replaced by the overflow notice; a
  // negative value means the limit has been passed.
  int32_t remainingInfo = 50, remainingWarning = 50, remainingError = 50;
  // Stays set until option 933 is applied unset; MSG_Init and MSG_ResetCounters leave it and
  // `mustStop` alone.
  int errorOccurred = 0;
  int mustStop = 0;
  bool lastPrinted = false; // the last reported message was printed itself (not dropped or replaced)
  // The row found by the last successful search. It points into a node's rows, so it must be
  // dropped when they are freed.
  const MessageRow *cache = nullptr;
  // A row's kind was moved away from its default since the rows were last set to their defaults: only then
  // does setting them back have anything to do (every reset of the options asks for it).
  bool kindsMoved = false;
  // Backs the pointer MSG_DisplayText returns, which therefore holds until its next call or
  // MSG_Exit.
  std::string displayText;
  // Totals for the summary, separate from the allowances above: messages past the limit still
  // count here, disabled ones do not.
  int32_t errors = 0, fatals = 0, warnings = 0, informations = 0;
};

MessageState msg;

// The kinds with a limit before they overflow, in the order their current flags are tried: the flag, the
// kind, the count left before the overflow, the counter and the name the overflow message gives.
struct LimitedKind {
  uint32_t flag;
  int kind;
  int32_t MessageState::*remaining;
  int32_t MessageState::*counter;
  const char *name;
};

// Fatal has no row: MSG_CheckLimits takes a message that matches none of these flags as fatal,
// with no allowance to use up.
constexpr LimitedKind kLimitedKinds[] = {
    {MSG_CURRENT_INFORMATION, MSG_KIND_INFORMATION, &MessageState::remainingInfo, &MessageState::informations,
     "INFORMATION"},
    {MSG_CURRENT_WARNING, MSG_KIND_WARNING, &MessageState::remainingWarning, &MessageState::warnings,
     "WARNING"},
    {MSG_CURRENT_ERROR, MSG_KIND_ERROR, &MessageState::remainingError, &MessageState::errors, "ERROR"},
};

// By their flags number 1 is fatal and number 2 an information with an argument (0x80002 is
// MSG_DEFAULT_INFORMATION | MSG_HAS_ARGS). Neither has a may-move bit, so MSG_SetKind refuses
// both.
constexpr MessageEntry kCommonMessages[] = {
    {1, 0x420000, 0, "Unknown message occured", nullptr},
    {2, 0x80002, 0, "Message overflow, skipping %s messages", "kind"},
    {-1, 0, 0, nullptr, nullptr},
};

// Clears the old current kind first, so it serves new rows and moved ones alike. With no default
// bit the row gets no current kind, which MSG_CheckLimits counts as fatal.
uint32_t CurrentFromDefault(uint32_t flags) {
  flags &= ~kCurrentBits;
  if (flags & MSG_DEFAULT_DISABLED)
    return flags | MSG_CURRENT_DISABLED;
  if (flags & MSG_DEFAULT_INFORMATION)
    return flags | MSG_CURRENT_INFORMATION;
  if (flags & MSG_DEFAULT_WARNING)
    return flags | MSG_CURRENT_WARNING;
  if (flags & MSG_DEFAULT_ERROR)
    return flags | MSG_CURRENT_ERROR;
  if (flags & MSG_DEFAULT_FATAL)
    return flags | MSG_CURRENT_FATAL;
  return flags;
}

// Every row's current kind back to its default.
void SetDefaultKinds() {
  if (!msg.kindsMoved)
    return;
  for (Node &n : msg.nodes)
    for (MessageRow &row : n.rows)
      row.flags = CurrentFromDefault(row.flags);
  msg.kindsMoved = false;
}

// Searches the tables in registration order, so the first one registered wins when two share a
// number. A miss leaves the cache as it was.
MessageRow *FindRow(int32_t number) {
  if (msg.cache && msg.cache->entry->number == number)
    return const_cast<MessageRow *>(msg.cache);
  for (Node &node : msg.nodes)
    for (MessageRow &row : node.rows)
      if (row.entry->number == number) {
        msg.cache = &row;
        return &row;
      }
  return nullptr;
}

// Kind letters in the order D, I, W, E, F.
char LetterOf(uint32_t flags, uint32_t d, uint32_t i, uint32_t w, uint32_t e, uint32_t f) {
  if (flags & d)
    return 'D';
  if (flags & i)
    return 'I';
  if (flags & w)
    return 'W';
  if (flags & e)
    return 'E';
  if (flags & f)
    return 'F';
  return 'N';
}

const char *OptionTextOfKind(uint32_t current) {
  if (current & MSG_CURRENT_DISABLED)
    return "-WmsgSd";
  if (current & MSG_CURRENT_ERROR)
    return "-WmsgSe";
  if (current & MSG_CURRENT_WARNING)
    return "-WmsgSw";
  if (current & MSG_CURRENT_INFORMATION)
    return "-WmsgSi";
  return "";
}

uint32_t CurrentOfOption(int32_t optionId) {
  switch (optionId) {
  case 953:
    return MSG_CURRENT_DISABLED;
  case 954:
    return MSG_CURRENT_ERROR;
  case 955:
    return MSG_CURRENT_WARNING;
  case 956:
    return MSG_CURRENT_INFORMATION;
  default:
    // Makes the `row.flags & wanted` test of MSG_KindOptionText accept a row of whatever current
    // kind, as for id -1.
    return kCurrentBits;
  }
}

} // namespace

// The prefix applies to tables registered from now on; existing rows keep their own. Limits and
// error flags are not touched: MSG_RegisterOptions resets the former, option 933 the latter.
void MSG_Init(MessageErrorFn onError, const char *prefix) {
  msg.onError = onError;
  msg.prefix = prefix ? prefix : "";
  msg.cache = nullptr;
  MSG_ResetCounters();
}

// The entries are not copied: rows point at them, so the table must outlive its rows. A null or
// already registered table is ignored, and then moved kinds are kept too.
void MSG_RegisterTable(MessageTable table) {
  if (!table)
    return;
  for (const Node &node : msg.nodes)
    if (node.table == table)
      return;
  // Tables registered in succession under the same prefix share one string. Holding it by
  // unique_ptr keeps its address fixed when the vector grows.
  if (msg.prefixes.empty() || *msg.prefixes.back() != msg.prefix)
    msg.prefixes.push_back(std::make_unique<std::string>(msg.prefix));
  const std::string *prefix = msg.prefixes.back().get();
  Node node;
  node.table = table;
  size_t count = 0;
  while (table[count].number != -1)
    ++count;
  node.rows.reserve(count);
  for (const MessageEntry *e = table; e->number != -1; ++e)
    node.rows.push_back(MessageRow{e, CurrentFromDefault(e->flags & ~kCurrentBits), prefix, {}});
  node.runningCount =
      static_cast<int32_t>(node.rows.size()) + (msg.nodes.empty() ? 0 : msg.nodes.back().runningCount);
  msg.nodes.push_back(std::move(node));
  msg.cache = nullptr;
  // Registering a table undoes all kind changes made so far.
  SetDefaultKinds();
}

// Empty `text` marks a row not yet put together; the result has at least a number and a colon, so
// it is built once. The reference lives as long as the row.
const std::string &MSG_RowText(const MessageRow *row) {
  if (row->text.empty()) {
    const MessageEntry *e = row->entry;
    // A row without a text still says something when it is reported.
    const char *t = e->text && *e->text ? e->text : "No Message Text Available";
    char number[16];
    char *numberEnd = std::to_chars(number, number + sizeof number, static_cast<int>(e->number)).ptr;
    std::size_t textLength = std::strlen(t);
    row->text.reserve(row->prefix->size() + static_cast<std::size_t>(numberEnd - number) + 2 + textLength);
    row->text.append(*row->prefix).append(number, numberEnd).append(": ", 2).append(t, textLength);
  }
  return row->text;
}

void MSG_RegisterCommonMessages() { MSG_RegisterTable(kCommonMessages); }

// Ends the life of the row pointers handed out. Limits, flags, counters, `prefix` and `onError`
// stay as they are.
void MSG_Exit() {
  msg.nodes.clear();
  msg.kindsMoved = false;
  msg.prefixes.clear();
  msg.cache = nullptr;
  msg.displayText.clear();
}

const MessageRow *MSG_Find(int32_t number) { return FindRow(number); }

// Start with index 0. With tables of 3 and 5 rows, index 4 fails 4 < 3, `base` becomes 3, and 4 <
// 8 gives row 1 of the second table. An empty table repeats the previous total and is passed over.
const MessageRow *MSG_NextRow(int32_t &index) {
  int32_t base = 0;
  for (const Node &node : msg.nodes) {
    if (index < node.runningCount) {
      const MessageRow *row = &node.rows[static_cast<size_t>(index - base)];
      ++index;
      return row;
    }
    base = node.runningCount;
  }
  return nullptr;
}

namespace {

// A counter of the summary stops at its highest value rather than wrap round to a negative count.
void CountOne(int32_t &counter) {
  if (counter < INT32_MAX)
    ++counter;
}

} // namespace

// With an allowance of 50, errors 1 to 50 see `before` fall from 50 to 1; the 51st sees 0 and is
// named in `overflowKind`; the 52nd sees -1, is not printed and sets must-stop. With `count` 0 the
// counters, allowances and flags stay unchanged and no overflow is named. Both output pointers may
// be null.
int MSG_CheckLimits(const MessageRow *row, int count, const char **overflowKind, int *kind) {
  if (overflowKind)
    *overflowKind = nullptr;
  uint32_t f = row->flags;
  int k;
  int32_t *remaining = nullptr;
  const char *name = nullptr;
  // Leaves before the counting, so a disabled message uses up no allowance and raises no flag.
  if (f & MSG_CURRENT_DISABLED) {
    if (kind)
      *kind = MSG_KIND_DISABLED;
    return 0;
  }
  const LimitedKind *limited = nullptr;
  for (const LimitedKind &l : kLimitedKinds)
    if (f & l.flag) {
      limited = &l;
      break;
    }
  if (limited) {
    k = limited->kind;
    remaining = &(msg.*limited->remaining);
    name = limited->name;
    if (count) {
      CountOne(msg.*limited->counter);
      if (k == MSG_KIND_ERROR)
        msg.errorOccurred = 1;
    }
  } else {
    k = MSG_KIND_FATAL;
    if (count) {
      CountOne(msg.fatals);
      msg.mustStop = 1;
      msg.errorOccurred = 1;
    }
  }
  if (kind)
    *kind = k;
  bool print = true;
  if (remaining) {
    int32_t before = *remaining;
    if (count) {
      // Held at its lowest value: a count that wrapped round would print messages again after the limit.
      if (*remaining > INT32_MIN)
        --*remaining;
      // Number 2 is exempt here and in `print` below: it is an information itself, and past the
      // information limit it would otherwise be dropped or ask for another overflow message.
      if (before == 0 && overflowKind && row->entry->number != 2)
        *overflowKind = name;
      if (k == MSG_KIND_ERROR && before < 0)
        msg.mustStop = 1;
    }
    // Zero still answers "print", since the callers put the overflow message in that place.
    print = before >= 0 || row->entry->number == 2;
  }
  return print && MSG_KindEnabled(k) ? 1 : 0;
}

namespace {

// Counts a reported message against its kind's limit and tells `onError` of an error or a fatal one, whether
// or not it is printed; answers whether it is to be printed.
int Count(const MessageRow *row, const char **overflow, int *kind) {
  int print = MSG_CheckLimits(row, 1, overflow, kind);
  // `kind` is read here, so it must not be null. The callback comes after the counting and sees
  // the updated flags.
  if ((*kind == MSG_KIND_FATAL || *kind == MSG_KIND_ERROR) && msg.onError)
    msg.onError(msg.errorOccurred, msg.mustStop);
  return print;
}

} // namespace

int MSG_ReportV(int32_t number, const char *file, int32_t line, int32_t column, int32_t position,
                va_list args) {
  const MessageRow *row = FindRow(number);
  bool useArgs = true;
  // An unknown number is reported as number 1. The caller's arguments were meant for another text,
  // so they are left unused.
  if (!row) {
    MSG_RegisterCommonMessages();
    row = FindRow(1);
    useArgs = false;
    if (!row)
      return msg.errorOccurred;
  }
  std::string text;
  const std::string &format = MSG_RowText(row);
  // Without MSG_HAS_ARGS the text is taken as it stands, so a percent sign in it is not read as a
  // conversion.
  if (useArgs && (row->flags & MSG_HAS_ARGS))
    text = STR_VPrintf(format.c_str(), args);
  else
    text = format;
  const char *overflow = nullptr;
  int kind = MSG_KIND_PLAIN;
  int print = Count(row, &overflow, &kind);
  if (print) {
    // Carries the original number and text even when the overflow message is shown instead; that
    // inner report opens its own begin and end pair.
    UI_BeginMessage(row->entry->number, kind, file, line, column, position, text.c_str());
    // The recursion ends after one step because number 2 yields no overflow name. It is charged as
    // an information: an error overflow with 50 informations left leaves 49.
    if (overflow)
      MSG_Report(2, "", 0, 0, -1, overflow);
    else
      MSG_FormatNumbered(row->entry->number, msg.prefix.c_str(), kind, file, line, column, position,
                         text.c_str());
    UI_EndMessage();
  }
  msg.lastPrinted = print && !overflow; // after the overflow message, which is reported through here too
  return msg.errorOccurred;
}

int MSG_Report(int32_t number, const char *file, int32_t line, int32_t column, int32_t position, ...) {
  va_list args;
  va_start(args, position);
  int r = MSG_ReportV(number, file, line, column, position, args);
  va_end(args);
  return r;
}

// Unlike in MSG_ReportV, an unknown number is ignored, with nothing counted.
int MSG_CountUnprinted(int32_t number) {
  const MessageRow *row = FindRow(number);
  if (!row)
    return msg.errorOccurred;
  const char *overflow = nullptr;
  int kind = MSG_KIND_PLAIN;
  // Count has to be called first: it does the counting and fills in `overflow`.
  if (Count(row, &overflow, &kind) && overflow)
    MSG_Report(2, "", 0, 0, -1, overflow);
  // Set last, because the overflow report above may have set it to true.
  msg.lastPrinted = false;
  return msg.errorOccurred;
}

int MSG_ErrorOccurred() { return msg.errorOccurred; }
int MSG_MustStop() { return msg.mustStop; }
int MSG_LastPrinted() { return msg.lastPrinted ? 1 : 0; }
int32_t MSG_RemainingErrors() { return msg.remainingError; }

void MSG_ResetCounters() { msg.errors = msg.fatals = msg.warnings = msg.informations = 0; }

void MSG_GetCounters(int32_t *errors, int32_t *warnings, int32_t *informations) {
  // Added in 64 bits, since both counters can stand at INT32_MAX and their sum would not fit an
  // int32_t.
  if (errors)
    *errors = static_cast<int32_t>(std::min<int64_t>(int64_t{msg.errors} + msg.fatals, INT32_MAX));
  if (warnings)
    *warnings = msg.warnings;
  if (informations)
    *informations = msg.informations;
}

// --- settings page ---------------------------------------------------------------------------------------

int MSG_CanMove(int32_t number, char letter) {
  const MessageRow *row = FindRow(number);
  if (!row)
    return 0;
  // Other letters, 'F' included, are refused, so no message can be moved to fatal.
  switch (letter) {
  case 'E':
    return (row->flags & MSG_MOVE_ERROR) ? 1 : 0;
  case 'W':
    return (row->flags & MSG_MOVE_WARNING) ? 1 : 0;
  case 'I':
    return (row->flags & MSG_MOVE_INFORMATION) ? 1 : 0;
  case 'D':
    return (row->flags & MSG_MOVE_DISABLED) ? 1 : 0;
  default:
    return 0;
  }
}

char MSG_DefaultKind(int32_t number) {
  const MessageRow *row = FindRow(number);
  if (!row)
    return 'N';
  return LetterOf(row->flags, MSG_DEFAULT_DISABLED, MSG_DEFAULT_INFORMATION, MSG_DEFAULT_WARNING,
                  MSG_DEFAULT_ERROR, MSG_DEFAULT_FATAL);
}

// Answers 'N' for an unknown number as well as for a row without a current kind.
char MSG_CurrentKind(int32_t number) {
  const MessageRow *row = FindRow(number);
  if (!row)
    return 'N';
  return LetterOf(row->flags, MSG_CURRENT_DISABLED, MSG_CURRENT_INFORMATION, MSG_CURRENT_WARNING,
                  MSG_CURRENT_ERROR, MSG_CURRENT_FATAL);
}

const char *MSG_SetKind(int32_t number, char letter) {
  static constexpr const char *kRefused = "Cannot change message";
  MessageRow *row = FindRow(number);
  if (!row || !MSG_CanMove(number, letter))
    return kRefused;
  // MSG_CanMove let through just D, I, W and E, so the last branch stands for E.
  uint32_t bit = letter == 'D'   ? MSG_CURRENT_DISABLED
                 : letter == 'I' ? MSG_CURRENT_INFORMATION
                 : letter == 'W' ? MSG_CURRENT_WARNING
                                 : MSG_CURRENT_ERROR;
  row->flags = (row->flags & ~kCurrentBits) | bit;
  msg.kindsMoved = true;
  return nullptr;
}

// Shows the format with argument names in place of conversions: number 2 under an empty prefix
// gives "2: Message overflow, skipping <kind> messages". An unknown number gives an empty text.
const char *MSG_DisplayText(int32_t number) {
  const MessageRow *row = FindRow(number);
  msg.displayText.clear();
  if (!row)
    return msg.displayText.c_str();
  const std::string &t = MSG_RowText(row);
  if (!(row->flags & MSG_HAS_ARGS)) {
    msg.displayText = t;
    return msg.displayText.c_str();
  }
  std::string names = row->entry->argNames ? row->entry->argNames : "";
  size_t namePos = 0;
  // Takes the next blank-separated name. Once the names run out it returns an empty string, and
  // the placeholder reads "<>".
  auto nextName = [&]() {
    while (namePos < names.size() && names[namePos] == ' ')
      ++namePos;
    size_t end = names.find(' ', namePos);
    if (end == std::string::npos)
      end = names.size();
    std::string n = names.substr(namePos, end - namePos);
    namePos = end;
    return n;
  };
  std::string out;
  for (size_t i = 0; i < t.size(); ++i) {
    if (t[i] != '%') {
      out += t[i];
      continue;
    }
    if (i + 1 < t.size() && t[i + 1] == '%') {
      out += '%';
      ++i;
      continue;
    }
    // `j` runs ahead over flag, width, precision and length: in "%-8.3ld" it passes '-', '8', '.',
    // '3' and 'l' and stops at 'd'. `i` follows only if a known conversion letter is found there.
    size_t j = i + 1;
    if (j < t.size() && std::string_view(" #+-0").find(t[j]) != std::string_view::npos)
      ++j;
    // A '*' is skipped without taking a name, so the names must match the conversions alone.
    if (j < t.size() && t[j] == '*')
      ++j;
    else
      while (j < t.size() && t[j] >= '0' && t[j] <= '9')
        ++j;
    if (j < t.size() && t[j] == '.') {
      ++j;
      if (j < t.size() && t[j] == '*')
        ++j;
      else
        while (j < t.size() && t[j] >= '0' && t[j] <= '9')
          ++j;
    }
    if (j < t.size() && (t[j] == 'L' || t[j] == 'h' || t[j] == 'l'))
      ++j;
    if (j < t.size() && std::string_view("cCdiouxXeEfgGnpsS").find(t[j]) != std::string_view::npos) {
      out += '<' + nextName() + '>';
      i = j;
    }
    // The "%" of an unknown conversion is dropped; the characters after it stay.
  }
  msg.displayText = out;
  return msg.displayText.c_str();
}

std::string MSG_KindOptionWord(const MessageRow *row, int32_t optionId) {
  (void)optionId;
  return std::string(OptionTextOfKind(row->flags)) + std::to_string(row->entry->number);
}

// A message 1000 moved from warning to error gives "-WmsgSe1000 " for id 954 or -1 and nothing for
// 955. Each word is followed by a blank, the last one too.
std::string MSG_KindOptionText(int32_t optionId) {
  std::string out;
  // Only a row whose kind was moved away from its default is named.
  if (!msg.kindsMoved)
    return out;
  uint32_t wanted = CurrentOfOption(optionId);
  for (const Node &node : msg.nodes) {
    for (const MessageRow &row : node.rows) {
      if (row.flags & MSG_DEFAULT_FATAL)
        continue;
      // `kindsMoved` is set even when a row was moved back to its default, so each row is compared
      // with its recomputed default.
      if ((CurrentFromDefault(row.flags) & kCurrentBits) == (row.flags & kCurrentBits))
        continue;
      if (!(row.flags & wanted))
        continue;
      out += MSG_KindOptionWord(&row, optionId) + " ";
    }
  }
  return out;
}

// --- message options -------------------------------------------------------------------------------------

namespace {

// The 50 of ids 950 to 952 matches the help texts and the value MSG_RegisterOptions assigns; a new
// default has to be changed in each place.
constexpr OptionDefinition kMessageOptionDefinitions[] = {
    {950, OPT_KIND_NUMBER, 0, OPT_GROUP_MESSAGE, 4, 3, 0, 50, ""},
    {951, OPT_KIND_NUMBER, 0, OPT_GROUP_MESSAGE, 4, 3, 0, 50, ""},
    {952, OPT_KIND_NUMBER, 0, OPT_GROUP_MESSAGE, 4, 3, 0, 50, ""},
    {953, OPT_KIND_NUMBER, 0, OPT_GROUP_MESSAGE, 8, 1, OPT_FLAG_RENUMBER | OPT_FLAG_HANDLER_TEXT, 0, ""},
    {954, OPT_KIND_NUMBER, 0, OPT_GROUP_MESSAGE, 8, 1, OPT_FLAG_RENUMBER | OPT_FLAG_HANDLER_TEXT, 0, ""},
    {955, OPT_KIND_NUMBER, 0, OPT_GROUP_MESSAGE, 8, 1, OPT_FLAG_RENUMBER | OPT_FLAG_HANDLER_TEXT, 0, ""},
    {956, OPT_KIND_NUMBER, 0, OPT_GROUP_MESSAGE, 8, 1, OPT_FLAG_RENUMBER | OPT_FLAG_HANDLER_TEXT, 0, ""},
    {959, OPT_KIND_FLAG, 0, OPT_GROUP_MESSAGE, 8, 3, 0, 0, ""},
    {941, OPT_KIND_FLAG, 0, OPT_GROUP_MESSAGE, 8, 3, 0, 0, ""},
    {-1, 0, 0, 0, 0, 0, 0, 0, nullptr},
};

constexpr OptionText kMessageOptionTexts[] = {
    {950, "-WmsgNe", "Maximum number of errors       (-WmsgNe<number>), default 50",
     "Maximum number of errors (enter <number>)", ""},
    {951, "-WmsgNi", "Maximum number of informations (-WmsgNi<number>), default 50",
     "Maximum number of informations (enter <number>)", ""},
    {952, "-WmsgNw", "Maximum number of warnings     (-WmsgNw<number>), default 50",
     "Maximum number of warnings (enter <number>)", ""},
    {953, "-WmsgSd", "Set message to disable     (-WmsgSd<number>)",
     "Set message to disable     (enter <number>)", ""},
    {954, "-WmsgSe", "Set message to error       (-WmsgSe<number>)",
     "Set message to error       (enter <number>)", ""},
    {955, "-WmsgSw", "Set message to warning     (-WmsgSw<number>)",
     "Set message to warning     (enter <number>)", ""},
    {956, "-WmsgSi", "Set message to information (-WmsgSi<number>)",
     "Set message to information (enter <number>)", ""},
    {959, "-N", "Show notification box in case of errors", "", ""},
    {941, "-NoBeep", "No beep in case of an error", "", ""},
    {-1, nullptr, nullptr, nullptr, nullptr},
};

// Answers OPT_NOT_MINE for requests and ids it does not deal with. The text requests are answered
// for 953 to 956, the kind changes.
int MSG_OptionHandler(int request, int32_t id, OptionValue &value, std::string &out) {
  static constexpr const char *kRefused = "Cannot change message";
  if (id >= 953 && id <= 956) {
    if (request == OPT_REQ_ERROR_TEXT) {
      out = kRefused;
      return OPT_VALUE_REFUSED;
    }
    if (request == OPT_REQ_CURRENT_TEXT) {
      out = MSG_KindOptionText(id);
      return OPT_DONE;
    }
  }
  if (request != OPT_REQ_APPLY)
    return OPT_NOT_MINE;
  switch (id) {
  case 933:
    if (value.set) {
      value.text.clear();
    } else {
      // Clears the error state of the run and tells the callback at once, so that its receiver
      // does not keep the old flags.
      msg.errorOccurred = 0;
      msg.mustStop = 0;
      if (msg.onError)
        msg.onError(0, 0);
    }
    return OPT_DONE;
  case 950:
    // Raised to at least 1, so the first message is still printed as itself; with 1 the second is
    // replaced by the overflow message. Assigning also starts the allowance afresh, whatever was
    // counted before.
    msg.remainingError = value.number < 1 ? 1 : value.number;
    return OPT_DONE;
  case 951:
    msg.remainingInfo = value.number < 1 ? 1 : value.number;
    return OPT_DONE;
  case 952:
    msg.remainingWarning = value.number < 1 ? 1 : value.number;
    return OPT_DONE;
  case 953:
  case 954:
  case 955:
  case 956: {
    if (!value.set) {
      // One reset covers the kinds set through all four options, so the other three ids have
      // nothing to do when unset.
      if (id == 953)
        SetDefaultKinds();
      return OPT_DONE;
    }
    char letter = id == 953 ? 'D' : id == 954 ? 'E' : id == 955 ? 'W' : 'I';
    // MSG_SetKind returns nullptr on success, so a non-null answer is the failure.
    return MSG_SetKind(value.number, letter) ? OPT_FAILED : OPT_DONE;
  }
  default:
    return OPT_NOT_MINE;
  }
}

} // namespace

// Id 933 gets the handler in every case; 950 to 956, the limits included, get it only with
// `kindChanges`.
void MSG_RegisterOptions(int kindChanges) {
  OPT_RegisterTable(kMessageOptionTexts, kMessageOptionDefinitions);
  OPT_Register(933, MSG_OptionHandler);
  if (kindChanges)
    for (int32_t id = 950; id <= 956; ++id)
      OPT_Register(id, MSG_OptionHandler);
  // Starts the three allowances afresh even when their options are left without the handler.
  msg.remainingError = msg.remainingInfo = msg.remainingWarning = 50;
  MSG_RegisterFormatOptions();
}
