// Option tables, option records and handlers, and command-line scanning.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Option kinds.
enum : int32_t {
  OPT_KIND_FLAG = 1,
  OPT_KIND_NUMBER = 2,
  OPT_KIND_LETTERSET = 3, // one sub-option glued to the option
  OPT_KIND_GLUED = 4,     // glued text
  OPT_KIND_LIST = 5,      // sub-options after "="
  OPT_KIND_TEXT = 6,      // text after "="
  OPT_KIND_REPEAT = 7,    // repeatable glued text
  OPT_KIND_ACTION = 8,
};

// Option flags.
inline constexpr int32_t OPT_FLAG_RENUMBER = 0x1;     // a number may be given again with another number
inline constexpr int32_t OPT_FLAG_HANDLER_TEXT = 0x2; // command-line text comes from the handler (request 3)
inline constexpr int32_t OPT_FLAG_WEIGHTS = 0x4;
inline constexpr int32_t OPT_FLAG_ENCLOSED = 0x8;     // argument may be in quotes or brackets
inline constexpr int32_t OPT_FLAG_REPEAT_SAME = 0x10; // a repeatable option may repeat a content
inline constexpr int32_t OPT_FLAG_NO_QUOTE = 0x20;    // argument read up to the next blank

inline constexpr int32_t OPT_HIDDEN = 13;

// Option groups.
enum : int32_t {
  OPT_GROUP_VARIOUS0 = 0,
  OPT_GROUP_HOST = 1,
  OPT_GROUP_LANGUAGE = 2,
  OPT_GROUP_OPTIMIZATION = 3,
  OPT_GROUP_OUTPUT = 4,
  OPT_GROUP_INPUT = 5,
  OPT_GROUP_TARGET = 6,
  OPT_GROUP_CODE = 7,
  OPT_GROUP_MESSAGE = 8,
  OPT_GROUP_TYPES = 9,
  OPT_GROUP_VARIOUS = 10,
  OPT_GROUP_MODULA2 = 11,
};

// Handler requests and answers.
enum : int {
  OPT_REQ_APPLY = 0,
  OPT_REQ_ERROR_TEXT = 2,
  OPT_REQ_CURRENT_TEXT = 3,
};
enum : int {
  OPT_DONE = 0,
  OPT_FAILED = 1,
  OPT_NOT_MINE = 2,
  // To OPT_REQ_ERROR_TEXT: the option was read and its value refused, and the text says why in full (no
  // hint on the option's form follows).
  OPT_VALUE_REFUSED = 3,
};

// One definition row (nine words); a table ends with id -1.
struct OptionDefinition {
  int32_t id;
  int32_t kind;
  int32_t visibility;
  int32_t group;
  int32_t scope;
  int32_t page;
  int32_t flags;
  int32_t defaultNumber; // kinds 3 and 5: the default sub-option's id; kind 2: the default number
  const char *defaultText;
};

// One text row; a table ends with id -1.
struct OptionText {
  int32_t id;
  const char *text;        // "-F", or a sub-option's letters "A2"
  const char *description; // used by -H
  const char *label;       // pages; the description when empty
  const char *prompt;      // entry fields; the label when empty
};

// The value handed to handlers.
struct OptionValue {
  int32_t set = 0;
  int32_t number = 0;
  std::string text;
};

struct OptionRecord;

// (request, id, value, out text) -> OPT_DONE / OPT_FAILED / OPT_NOT_MINE (or any other: failed, no text).
using OptionHandler = int (*)(int request, int32_t id, OptionValue &value, std::string &out);
// Receives each parsed option as command-line text, then " ".
using OptionEchoFn = void (*)(const char *text);

// The handlers of an option in registration order. Most options have one or two: those stay in the record,
// without an allocation of their own.
class OptionHandlerList {
public:
  void push_back(OptionHandler handler) {
    if (count_ < kInline)
      inline_[count_] = handler;
    else
      more_.push_back(handler);
    ++count_;
  }
  void clear() {
    count_ = 0;
    more_.clear();
  }
  size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  OptionHandler operator[](size_t i) const { return i < kInline ? inline_[i] : more_[i - kInline]; }

  class const_iterator {
  public:
    const_iterator(const OptionHandlerList *list, size_t at) : list_(list), at_(at) {}
    OptionHandler operator*() const { return (*list_)[at_]; }
    const_iterator &operator++() {
      ++at_;
      return *this;
    }
    bool operator==(const const_iterator &other) const { return at_ == other.at_; }

  private:
    const OptionHandlerList *list_;
    size_t at_;
  };
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, count_}; }

private:
  static constexpr size_t kInline = 2;
  OptionHandler inline_[kInline] = {};
  size_t count_ = 0;
  std::vector<OptionHandler> more_;
};

// The option module makes its records again at every reset of the modules and uses the old ones for it:
// a field added here is emptied in NewRecord (options.cpp) too.
struct OptionRecord {
  int32_t id = 0;
  int32_t kind = 0;
  int32_t visibility = 0;
  int32_t group = 0;
  int32_t scope = 0;
  int32_t page = 0;
  int32_t flags = 0;
  const OptionDefinition *definition = nullptr;
  OptionValue value;
  std::vector<OptionValue> history; // earlier values of a repeatable option, oldest first
  std::string text;
  // Texts of the option tables, which live as long as the program.
  std::string_view description, label, prompt;
  std::vector<OptionRecord *> subOptions; // descending order of text
  std::vector<OptionRecord *> conflicts;
  OptionHandlerList handlers; // in registration order
  OptionRecord *parent = nullptr;
  int32_t weights[10] = {};
};

// Registration.
void OPT_Init(OptionEchoFn echo);
void OPT_Exit();
void OPT_FreeTableRegistry();
void OPT_RegisterTable(const OptionText *texts, const OptionDefinition *definitions);
void OPT_Register(int32_t id, OptionHandler handler);
void OPT_RegisterSub(int32_t parentId, int32_t subId, OptionHandler handler);
OptionRecord *OPT_Define(int32_t id, OptionHandler handler, int32_t parentId);
void OPT_SetConflict(int32_t idA, int32_t idB);
void OPT_RegisterCommonOptions();
// Registers the common table pair (-H, -^H, -V, -Env, -^TEST) without handlers.
void OPT_RegisterCommonTable();
void OPT_AddWeights(int32_t id, const int32_t weights[7]);
OptionRecord *OPT_Find(int32_t id);
const std::vector<OptionRecord *> &OPT_TopLevel();

// Values.
void OPT_SetValueText(OptionValue &value, const char *text, int append);
void OPT_ReserveText(OptionValue &value, size_t size);

// Parsing and checking. `position` points after the "-".
const char *OPT_ParseOne(const char *position);
int OPT_Apply(OptionRecord *record, int printAction, int checkScope);
std::optional<std::string> OPT_CallHandlers(OptionRecord *record, int printAction);
// Whether the last refusal of OPT_CallHandlers was a value refused with a text that says all
// (OPT_VALUE_REFUSED).
bool OPT_LastRefusalSaidAll();
// Returns the position after the argument, or nullptr on a badly formatted argument.
const char *OPT_ReadArgument(OptionValue &value, const char *text, int32_t flags, int wasSet);
std::optional<std::string> OPT_CheckDuplicate(OptionRecord *record);
std::optional<std::string> OPT_FindConflict(OptionRecord *record);
int OPT_ParentsSet(const OptionRecord *record);
int OPT_CheckConflicts();
int OPT_ResetAll();
int OPT_ResetList(std::vector<OptionRecord *> &list);
int OPT_SpacesInFileNames();
void OPT_ResetSpacesInFileNames();

// Rendering and listing.
std::string OPT_RenderValue(const OptionRecord *record, const OptionValue &value);
std::string OPT_RenderAll(const OptionRecord *record);
std::string OPT_ToString(const OptionRecord *record);
std::string OPT_BuildOptionString();
std::string OPT_WriteOptionString();
std::string OPT_FormatName(const OptionRecord *record, size_t maximum);
void OPT_PrintList(int hidden);
const char *OPT_ScopeName(int32_t scope);
const char *OPT_GroupName(int32_t group);

// Settings pages.
std::vector<OptionRecord *> OPT_CollectGroup(int32_t group, int hidden, int order, int pageOnly);
int32_t OPT_GetKind(const OptionRecord *record);
int32_t OPT_GetFlags(const OptionRecord *record);
std::string OPT_GetLabel(const OptionRecord *record);
std::string OPT_GetPrompt(const OptionRecord *record);
OptionValue *OPT_GetValue(OptionRecord *record);
int32_t OPT_GetHelpId(const OptionRecord *record);
int32_t OPT_GetChoiceCount(const OptionRecord *record);
OptionRecord *OPT_GetSubOption(const OptionRecord *record, int n);
std::string OPT_GetSubLabel(const OptionRecord *record, int n);
OptionRecord *OPT_GetSelectedSub(const OptionRecord *record);
const OptionValue *OPT_GetHistoryValue(const OptionRecord *record, int n);
void OPT_ResetValue(OptionRecord *record);
void OPT_SetValue(OptionRecord *record, int32_t set, int32_t number, const char *text);
std::optional<std::string> OPT_ApplyAll(OptionRecord *record);

// Command-line scanning. A parser gets the text after a "-" and returns the position after what it used.
using OptionParser = const char *(*)(const char *position);
void CMD_Init();
void CMD_Exit();
void CMD_AddOptionParser(OptionParser parser);
// nullopt on success, else the rest of the command line from the word no parser accepted.
std::optional<std::string> CMD_Parse(const char *commandLine);
// Scans like CMD_Parse; nullptr at the end, else the position (in `text`) of the first unaccepted option.
const char *CMD_ScanOptions(const char *text);
const char *CMD_GetFile(int n);
// Reads a word (in double quotes with "" for a quote, else up to the next blank); `used` receives the
// number of source characters taken. Returns the word.
std::string CMD_ReadWord(const char *text, int *used);
std::string CMD_QuoteWord(std::string_view text);
// Reads an argument enclosed in quotes or brackets; false on a missing closer.
bool CMD_ReadBracketed(const char *text, std::string &out, int *used);
// Writes a text for reading back with CMD_ReadBracketed; false when no enclosing fits.
bool CMD_BracketWord(std::string_view text, std::string &out);
