#include "COMMON/options.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <memory>
#include <new>
#include <string_view>
#include <utility>

#include "COMMON/topcom.h"
#include "platform/profile.h"

namespace {

struct TablePair {
  const OptionText *texts;
  const OptionDefinition *definitions;
};

// Entries by option number: open addressing on the number, without an allocation for each entry (a tool
// defines a few hundred options, and does so again at every reset of its modules).
template <class T> class NumberIndex {
public:
  T *Find(int32_t id) const {
    if (slots_.empty())
      return nullptr;
    for (size_t i = Home(id);; i = (i + 1) & (slots_.size() - 1)) {
      const Slot &slot = slots_[i];
      if (!slot.value)
        return nullptr;
      if (slot.id == id)
        return slot.value;
    }
  }
  // Adds the entry unless the number has one already (the first stays).
  void AddFirst(int32_t id, T *value) {
    if ((used_ + 1) * 2 > slots_.size())
      Grow();
    for (size_t i = Home(id);; i = (i + 1) & (slots_.size() - 1)) {
      Slot &slot = slots_[i];
      if (!slot.value) {
        slot = {id, value};
        ++used_;
        return;
      }
      if (slot.id == id)
        return;
    }
  }
  void Clear() {
    if (used_ > 0)
      std::fill(slots_.begin(), slots_.end(), Slot{});
    used_ = 0;
  }

private:
  struct Slot {
    int32_t id = 0;
    T *value = nullptr;
  };
  size_t Home(int32_t id) const {
    return static_cast<size_t>((static_cast<uint32_t>(id) * 0x9E3779B1u) >> 8) & (slots_.size() - 1);
  }
  void Grow() {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(old.empty() ? 256 : old.size() * 2, Slot{});
    used_ = 0;
    for (const Slot &slot : old)
      if (slot.value)
        AddFirst(slot.id, slot.value);
  }
  std::vector<Slot> slots_; // a power of two long, at most half used
  size_t used_ = 0;
};

// The option records, in blocks that never move: one allocation for many records (a tool makes about a
// hundred at its start), each record made in its place when it is first needed.
class RecordPool {
public:
  RecordPool() = default;
  RecordPool(const RecordPool &) = delete;
  RecordPool &operator=(const RecordPool &) = delete;
  ~RecordPool() {
    for (size_t i = 0; i < made_; ++i)
      At(i).~OptionRecord();
  }
  size_t Made() const { return made_; }
  OptionRecord &At(size_t i) {
    return *std::launder(reinterpret_cast<OptionRecord *>(&blocks_[i / kPerBlock][i % kPerBlock]));
  }
  OptionRecord &MakeNext() {
    if (made_ % kPerBlock == 0)
      blocks_.push_back(std::make_unique_for_overwrite<Slot[]>(kPerBlock));
    OptionRecord *r = ::new (&blocks_[made_ / kPerBlock][made_ % kPerBlock]) OptionRecord();
    ++made_;
    return *r;
  }

private:
  static constexpr size_t kPerBlock = 64;
  struct Slot {
    alignas(OptionRecord) std::byte bytes[sizeof(OptionRecord)];
  };
  std::vector<std::unique_ptr<Slot[]>> blocks_;
  size_t made_ = 0;
};

struct OptionState {
  std::vector<TablePair> registry;
  // The registry's definitions and texts by option number (the first table that has a number wins), made
  // when first asked after the registry changed: a tool defines a few hundred options at every start.
  size_t indexedTables = 0; // the tables of `registry` in the indexes (each added once, in order)
  NumberIndex<const OptionDefinition> definitionIndex;
  NumberIndex<const OptionText> textIndex;
  // The option pool: records in use come first. The modules' reset ends and makes every option again;
  // the records of the last round (and the room of their texts and lists) are used again.
  RecordPool records;
  size_t recordsInUse = 0;
  std::vector<OptionRecord *> topLevel; // descending order of option text
  NumberIndex<OptionRecord> topLevelIndex;
  // The place in its list of each record made, by its turn in the round: every round makes the same
  // records in the same order, so that the last round's places are the next round's.
  std::vector<size_t> places;
  OptionEchoFn echo = nullptr;
  bool testMode = false;
  bool refusalSaidAll = false; // the last refusal of a handler was answered OPT_VALUE_REFUSED
  int32_t forbiddenScopes = 0;
};

OptionState opt;

int spacesInFileNames = -1;

// The tools run in the "C" locale, where only a to z have capitals.
int Upper(char c) { return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : static_cast<unsigned char>(c); }

// True when `existing` stands before `added` in the descending order of option texts.
bool StandsBefore(const std::string &existing, const std::string &added) {
  size_t i = 0;
  while (i < existing.size() && i < added.size() && Upper(existing[i]) == Upper(added[i]))
    ++i;
  int a = i < existing.size() ? Upper(existing[i]) : 0;
  int b = i < added.size() ? Upper(added[i]) : 0;
  return a > b;
}

// The lists are only ever built here, so they are in order: the place is found by halving, unless `hint`
// (the place the record of the same turn took in the modules' last round) is the place, which two
// comparisons tell. Answers the place taken.
size_t InsertDescending(std::vector<OptionRecord *> &list, OptionRecord *record, size_t hint) {
  auto before = [&](const OptionRecord *r) { return StandsBefore(r->text, record->text); };
  size_t at = hint;
  if (!(hint <= list.size() && (hint == 0 || before(list[hint - 1])) &&
        (hint == list.size() || !before(list[hint]))))
    at = static_cast<size_t>(std::partition_point(list.begin(), list.end(), before) - list.begin());
  list.insert(list.begin() + static_cast<std::ptrdiff_t>(at), record);
  return at;
}

// Case-blind prefix test: is `prefix` a prefix of `text`?
bool HasPrefixNoCase(const char *text, std::string_view prefix) {
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (text[i] == '\0' || Upper(text[i]) != Upper(prefix[i]))
      return false;
  }
  return true;
}

// The first sub-option of a letter-set or list option whose text stands at `p` (any case), or nullptr.
OptionRecord *SubOptionAt(const OptionRecord &r, const char *p) {
  for (OptionRecord *s : r.subOptions)
    if (!s->text.empty() && HasPrefixNoCase(p, s->text))
      return s;
  return nullptr;
}

bool Visible(char c) { return static_cast<unsigned char>(c) > ' '; }

void IndexRegistry() {
  // Tables are only ever added at the end, and an earlier table's entry wins: only the new tables need
  // to go in.
  for (; opt.indexedTables < opt.registry.size(); ++opt.indexedTables) {
    const TablePair &p = opt.registry[opt.indexedTables];
    for (const OptionDefinition *d = p.definitions; d && d->id != -1; ++d)
      opt.definitionIndex.AddFirst(d->id, d);
    for (const OptionText *t = p.texts; t && t->id != -1; ++t)
      opt.textIndex.AddFirst(t->id, t);
  }
}

const OptionDefinition *FindDefinition(int32_t id) {
  IndexRegistry();
  return opt.definitionIndex.Find(id);
}

const OptionText *FindText(int32_t id) {
  IndexRegistry();
  return opt.textIndex.Find(id);
}

// A record as new from the pool: one of the last round's when there is one, emptied field by field so that
// the room of its texts and lists stays (a field added to OptionRecord is emptied here too).
OptionRecord *NewRecord() {
  if (opt.recordsInUse == opt.records.Made()) {
    ++opt.recordsInUse;
    return &opt.records.MakeNext();
  }
  OptionRecord &r = opt.records.At(opt.recordsInUse++);
  r.id = r.kind = r.visibility = r.group = r.scope = r.page = r.flags = 0;
  r.definition = nullptr;
  r.value.set = r.value.number = 0;
  r.value.text.clear();
  r.history.clear();
  r.text.clear();
  r.description = r.label = r.prompt = {};
  r.subOptions.clear();
  r.conflicts.clear();
  r.handlers.clear();
  r.parent = nullptr;
  std::fill(std::begin(r.weights), std::end(r.weights), 0);
  return &r;
}

// Ends the records in use (they stay in the pool) and the top-level list.
void EndRecords() {
  opt.topLevel.clear();
  opt.topLevelIndex.Clear();
  opt.recordsInUse = 0;
}

OptionRecord *FindIn(const std::vector<OptionRecord *> &list, int32_t id) {
  for (OptionRecord *r : list) {
    if (r->id == id)
      return r;
    if (OptionRecord *s = FindIn(r->subOptions, id))
      return s;
  }
  return nullptr;
}

void PrintPlain(const std::string &text) { MSG_Print(MSG_KIND_PLAIN, nullptr, 0, 0, "%s", text.c_str()); }

void PrintSettingError(const OptionRecord *record, const std::string &error) {
  MSG_Print(MSG_KIND_PLAIN, nullptr, 0, 0, "%s '%s': %s", "Error while setting option",
            OPT_FormatName(record, 100).c_str(), error.c_str());
}

void SetToDefault(OptionRecord *r) {
  r->value.set = 0;
  r->history.clear();
  r->value.number = r->definition ? r->definition->defaultNumber : 0;
  r->value.text = r->definition && r->definition->defaultText ? r->definition->defaultText : "";
}

// Renders the text part of an argument as the option's flags want it.
bool RenderArgument(const OptionRecord *r, const std::string &text, std::string &out) {
  if (r->flags & OPT_FLAG_ENCLOSED)
    return CMD_BracketWord(text, out);
  if (!(r->flags & OPT_FLAG_NO_QUOTE) && OPT_SpacesInFileNames())
    out = CMD_QuoteWord(text);
  else
    out = text;
  return true;
}

} // namespace

// --- registration ---------------------------------------------------------------------------------------

void OPT_Init(OptionEchoFn echo) {
  EndRecords();
  opt.refusalSaidAll = false;
  opt.echo = echo;
  opt.testMode = false;
}

void OPT_Exit() { EndRecords(); }

void OPT_FreeTableRegistry() {
  opt.registry.clear();
  opt.definitionIndex.Clear();
  opt.textIndex.Clear();
  opt.indexedTables = 0;
}

void OPT_RegisterTable(const OptionText *texts, const OptionDefinition *definitions) {
  for (const TablePair &p : opt.registry)
    if (p.texts == texts && p.definitions == definitions)
      return;
  opt.registry.push_back({texts, definitions});
}

OptionRecord *OPT_Define(int32_t id, OptionHandler handler, int32_t parentId) {
  OptionRecord *parent = nullptr;
  if (parentId < 0) {
    if (OptionRecord *r = opt.topLevelIndex.Find(id)) {
      if (handler)
        r->handlers.push_back(handler);
      return r;
    }
  } else {
    parent = opt.topLevelIndex.Find(parentId);
    if (!parent) {
      UI_Printf("Option %d registered under the unknown option %d\n", static_cast<int>(id),
                static_cast<int>(parentId));
      return nullptr;
    }
  }
  const OptionDefinition *def = FindDefinition(id);
  if (!def) {
    UI_Printf("Option %d registered without a definition\n", static_cast<int>(id));
    return nullptr;
  }
  OptionRecord *r = NewRecord();
  r->id = id;
  r->kind = def->kind;
  r->visibility = def->visibility;
  r->group = def->group;
  r->scope = def->scope;
  r->page = def->page;
  r->flags = def->flags;
  r->definition = def;
  if (const OptionText *t = FindText(id)) {
    r->text = t->text ? t->text : "";
    r->description = t->description ? t->description : "";
    r->label = t->label && *t->label ? std::string_view(t->label) : r->description;
    r->prompt = t->prompt && *t->prompt ? std::string_view(t->prompt) : r->label;
  }
  SetToDefault(r);
  if (handler)
    r->handlers.push_back(handler);
  r->parent = parent;
  if (!parent)
    opt.topLevelIndex.AddFirst(id, r);
  size_t turn = opt.recordsInUse - 1;
  if (turn >= opt.places.size())
    opt.places.resize(turn + 1, SIZE_MAX);
  opt.places[turn] = InsertDescending(parent ? parent->subOptions : opt.topLevel, r, opt.places[turn]);
  return r;
}

void OPT_Register(int32_t id, OptionHandler handler) { OPT_Define(id, handler, -1); }

void OPT_RegisterSub(int32_t parentId, int32_t subId, OptionHandler handler) {
  OPT_Define(subId, handler, parentId);
}

OptionRecord *OPT_Find(int32_t id) { return FindIn(opt.topLevel, id); }

const std::vector<OptionRecord *> &OPT_TopLevel() { return opt.topLevel; }

void OPT_SetConflict(int32_t idA, int32_t idB) {
  OptionRecord *a = OPT_Find(idA);
  OptionRecord *b = OPT_Find(idB);
  if (!a || !b)
    return;
  a->conflicts.push_back(b);
  b->conflicts.push_back(a);
}

void OPT_AddWeights(int32_t id, const int32_t weights[7]) {
  OptionRecord *r = OPT_Find(id);
  if (!r)
    return;
  r->flags |= OPT_FLAG_WEIGHTS;
  for (int i = 0; i < 7; ++i)
    r->weights[i] += weights[i];
}

// --- values -----------------------------------------------------------------------------------------------

void OPT_SetValueText(OptionValue &value, const char *text, int append) {
  if (!text) {
    if (!append)
      value.text.clear();
    return;
  }
  if (append)
    value.text += text;
  else
    value.text = text;
}

void OPT_ReserveText(OptionValue &value, size_t size) { value.text.reserve(size); }

int OPT_SpacesInFileNames() {
  if (spacesInFileNames < 0) {
    int32_t v = PRF_GetSystemInt("Options", "SpacesInFileNames", 1);
    spacesInFileNames = v == 0 ? 0 : 1;
  }
  return spacesInFileNames;
}

void OPT_ResetSpacesInFileNames() { spacesInFileNames = -1; }

// --- handlers -------------------------------------------------------------------------------------------

std::optional<std::string> OPT_CallHandlers(OptionRecord *record, int printAction) {
  if (opt.testMode)
    return std::nullopt;
  opt.refusalSaidAll = false;
  for (OptionHandler handler : record->handlers) {
    std::string out;
    int answer = handler(OPT_REQ_APPLY, record->id, record->value, out);
    if (answer == OPT_DONE) {
      if (printAction && record->kind == OPT_KIND_ACTION && !record->value.text.empty())
        PrintPlain(record->value.text);
    } else if (answer == OPT_FAILED) {
      std::string error;
      opt.refusalSaidAll = handler(OPT_REQ_ERROR_TEXT, record->id, record->value, error) == OPT_VALUE_REFUSED;
      return error;
    } else if (answer != OPT_NOT_MINE) {
      return std::string();
    }
  }
  return std::nullopt;
}

bool OPT_LastRefusalSaidAll() { return opt.refusalSaidAll; }

int OPT_Apply(OptionRecord *record, int printAction, int checkScope) {
  if (checkScope && (record->scope & opt.forbiddenScopes)) {
    UI_Printf("Option %s is not allowed because of its scope '%s'\n", OPT_FormatName(record, 100).c_str(),
              OPT_ScopeName(record->scope));
    return 0;
  }
  if (auto error = OPT_CallHandlers(record, printAction)) {
    PrintSettingError(record, *error);
    return 0;
  }
  return 1;
}

// --- parsing --------------------------------------------------------------------------------------------

const char *OPT_ReadArgument(OptionValue &value, const char *text, int32_t flags, int wasSet) {
  std::string old = value.text;
  std::string arg;
  const char *end = text;
  if (flags & OPT_FLAG_ENCLOSED) {
    int used = 0;
    if (!CMD_ReadBracketed(text, arg, &used)) {
      UI_Printf("Error: Badly formatted option content '%s'\n", text);
      return nullptr;
    }
    end = text + used;
  } else if (!(flags & OPT_FLAG_NO_QUOTE) && OPT_SpacesInFileNames()) {
    int used = 0;
    arg = CMD_ReadWord(text, &used);
    end = text + used;
  } else {
    while (Visible(*end))
      ++end;
    arg.assign(text, end);
  }
  if (wasSet && arg != old)
    UI_Printf("Warning: Ignoring old option content '%s' because of second one '%s'\n", old.c_str(),
              arg.c_str());
  value.text = arg;
  return end;
}

std::optional<std::string> OPT_CheckDuplicate(OptionRecord *record) {
  if (record->kind != OPT_KIND_REPEAT || (record->flags & OPT_FLAG_REPEAT_SAME))
    return std::nullopt;
  for (const OptionValue &earlier : record->history) {
    if (earlier.text == record->value.text) {
      std::string notice = "Identical option content '" + record->value.text + "' specified several times";
      record->value = record->history.back();
      record->history.pop_back();
      return notice;
    }
  }
  return std::nullopt;
}

const char *OPT_ParseOne(const char *position) {
  auto &list = opt.topLevel;
  for (size_t index = 0; index < list.size(); ++index) {
    OptionRecord *r = list[index];
    std::string_view name = r->text;
    if (!name.empty() && name[0] == '-')
      name.remove_prefix(1);
    if (name.empty() || !HasPrefixNoCase(position, name))
      continue;
    const char *p = position + name.size();
    bool wasSet = r->value.set != 0;
    switch (r->kind) {
    case OPT_KIND_FLAG:
      r->value.set = 1;
      break;
    case OPT_KIND_NUMBER: {
      if (!std::isdigit(static_cast<unsigned char>(*p)))
        return position;
      int64_t n = 0;
      while (std::isdigit(static_cast<unsigned char>(*p))) {
        n = n * 10 + (*p - '0');
        if (n > INT32_MAX)
          return position;
        ++p;
      }
      // "-WmsgSd1107x" or "-WmsgSd0x2EE3" is no number: the whole word is refused as not in the option's
      // form, before a handler acts on the digits read so far.
      if (Visible(*p))
        return position;
      if (wasSet && r->value.number != n && !(r->flags & OPT_FLAG_RENUMBER))
        return position;
      r->value.set = 1;
      r->value.number = static_cast<int32_t>(n);
      break;
    }
    case OPT_KIND_LETTERSET: {
      OptionRecord *match = SubOptionAt(*r, p);
      if (!match)
        continue; // the search goes on with the options after this one
      for (OptionRecord *s : r->subOptions)
        if (s != match && s->value.set)
          return position;
      match->value.set = 1;
      r->value.set = 1;
      if (!OPT_Apply(match, 0, 1))
        return position;
      p += match->text.size();
      break;
    }
    case OPT_KIND_GLUED:
      r->value.set = 1;
      p = OPT_ReadArgument(r->value, p, r->flags, wasSet);
      if (!p)
        return position;
      break;
    case OPT_KIND_LIST:
      if (*p == '=') {
        ++p;
        for (;;) {
          OptionRecord *match = SubOptionAt(*r, p);
          if (!match)
            break;
          match->value.set = 1;
          if (!OPT_Apply(match, 0, 1))
            return position;
          p += match->text.size();
          if (!Visible(*p))
            break;
        }
      } else {
        for (OptionRecord *s : r->subOptions) {
          s->value.set = 1;
          if (!OPT_Apply(s, 0, 1))
            return position;
        }
      }
      r->value.set = 1;
      break;
    case OPT_KIND_TEXT:
      if (*p == '=') {
        const char *end = OPT_ReadArgument(r->value, p + 1, r->flags, wasSet);
        if (!end || r->value.text.empty())
          return position;
        p = end;
      } else if (Visible(*p)) {
        // The text follows an '=': "-Ename" is no form of this option (the search goes on with the others).
        continue;
      }
      r->value.set = 1;
      break;
    case OPT_KIND_REPEAT:
      if (r->value.set)
        r->history.push_back(r->value);
      r->value.set = 1;
      r->value.number = 0;
      r->value.text.clear();
      p = OPT_ReadArgument(r->value, p, r->flags, 0);
      if (!p)
        return position;
      if (auto notice = OPT_CheckDuplicate(r))
        UI_Printf("%s\n", notice->c_str());
      break;
    case OPT_KIND_ACTION:
      r->value.set = 1;
      r->value.text.clear();
      break;
    default:
      return position;
    }
    if (r->scope & opt.forbiddenScopes) {
      PrintSettingError(r, STR_Printf("Option %s is not allowed because of its scope '%s'\n",
                                      OPT_FormatName(r, 100).c_str(), OPT_ScopeName(r->scope)));
      return position;
    }
    if (auto error = OPT_CallHandlers(r, 1)) {
      PrintSettingError(r, *error);
      if (r->kind == OPT_KIND_REPEAT)
        r->value.set = 0;
      return position;
    }
    if (opt.echo && r->value.set) {
      opt.echo(OPT_ToString(r).c_str());
      opt.echo(" ");
    }
    return p;
  }
  return position;
}

// --- conflicts and reset ----------------------------------------------------------------------------------

int OPT_ParentsSet(const OptionRecord *record) {
  for (const OptionRecord *r = record; r; r = r->parent)
    if (!r->value.set)
      return 0;
  return 1;
}

std::optional<std::string> OPT_FindConflict(OptionRecord *record) {
  if (OPT_ParentsSet(record)) {
    for (OptionRecord *partner : record->conflicts)
      if (OPT_ParentsSet(partner))
        return "Conflicting options: '" + OPT_FormatName(record, 100) + "' and '" +
               OPT_FormatName(partner, 100) + "'";
  }
  for (OptionRecord *s : record->subOptions)
    if (auto c = OPT_FindConflict(s))
      return c;
  return std::nullopt;
}

int OPT_CheckConflicts() {
  for (OptionRecord *r : opt.topLevel) {
    if (auto c = OPT_FindConflict(r)) {
      UI_Printf("\n%s\n", c->c_str());
      return 1;
    }
  }
  return 0;
}

int OPT_ResetList(std::vector<OptionRecord *> &list) {
  for (OptionRecord *r : list) {
    if (!OPT_ResetList(r->subOptions))
      return 0;
    SetToDefault(r);
    if (auto error = OPT_CallHandlers(r, 0)) {
      PrintSettingError(r, *error);
      return 0;
    }
  }
  return 1;
}

int OPT_ResetAll() { return OPT_ResetList(opt.topLevel); }

// --- rendering --------------------------------------------------------------------------------------------

std::string OPT_RenderValue(const OptionRecord *r, const OptionValue &value) {
  std::string out = r->text;
  std::string arg;
  switch (r->kind) {
  case OPT_KIND_NUMBER:
    out += std::to_string(value.number);
    break;
  case OPT_KIND_LETTERSET:
    // The option alone is no word of the command line: a set option without a chosen letter (left so by a
    // settings page) is written with its default one, and without a default it is not written at all.
    if (const OptionRecord *chosen = OPT_GetSelectedSub(r))
      out += chosen->text;
    else
      out.clear();
    break;
  case OPT_KIND_LIST: {
    bool all = std::all_of(r->subOptions.begin(), r->subOptions.end(),
                           [](const OptionRecord *s) { return s->value.set != 0; });
    if (!all) {
      out += "=";
      for (const OptionRecord *s : r->subOptions)
        if (s->value.set)
          out += s->text;
    }
    break;
  }
  case OPT_KIND_TEXT:
    if (!value.text.empty() && RenderArgument(r, value.text, arg))
      out += "=" + arg;
    break;
  case OPT_KIND_GLUED:
  case OPT_KIND_REPEAT:
    if (RenderArgument(r, value.text, arg))
      out += arg;
    break;
  default:
    break;
  }
  return out;
}

std::string OPT_RenderAll(const OptionRecord *r) {
  std::string out;
  for (const OptionValue &v : r->history)
    out += OPT_RenderValue(r, v) + " ";
  out += OPT_RenderValue(r, r->value);
  return out;
}

std::string OPT_ToString(const OptionRecord *r) { return OPT_RenderValue(r, r->value); }

std::string OPT_BuildOptionString() {
  std::string out;
  for (OptionRecord *r : opt.topLevel) {
    std::string part;
    bool answered = false;
    if (r->flags & OPT_FLAG_HANDLER_TEXT) {
      for (OptionHandler h : r->handlers) {
        std::string text;
        if (h(OPT_REQ_CURRENT_TEXT, r->id, r->value, text) == OPT_DONE) {
          part = text;
          answered = true;
          break;
        }
      }
    }
    if (!answered && r->value.set)
      part = OPT_RenderAll(r);
    // A handler's text already ends with a blank after each word; empty contributions add nothing.
    if (part.empty())
      continue;
    out += part;
    if (out.back() != ' ')
      out += ' ';
  }
  if (out.size() >= 32756)
    UI_MessageBox("Option String too large. Please use shorter options.");
  return out;
}

std::string OPT_WriteOptionString() { return OPT_BuildOptionString(); }

std::string OPT_FormatName(const OptionRecord *r, size_t maximum) {
  std::string name;
  if (r->parent) {
    name += r->parent->text;
    if (r->parent->kind == OPT_KIND_LIST)
      name += "=";
  }
  name += r->text;
  std::string_view open, close;
  if (!r->subOptions.empty()) {
    if (r->kind == OPT_KIND_LETTERSET) {
      open = "[";
      close = "]";
    } else if (r->kind == OPT_KIND_LIST) {
      open = "[={";
      close = "}]";
    }
    name += open;
    for (size_t i = 0; i < r->subOptions.size(); ++i) {
      if (i)
        name += "|";
      name += r->subOptions[i]->text;
    }
    name += close;
  }
  if (name.size() > maximum) {
    size_t keep = maximum > close.size() + 2 ? maximum - close.size() - 2 : 0;
    name.resize(keep);
    name += "..";
    name += close;
  }
  return name;
}

const char *OPT_ScopeName(int32_t scope) {
  switch (scope) {
  case 1:
    return "None";
  case 2:
    return "Application";
  case 4:
    return "Compilation Unit";
  case 8:
    return "Function";
  default:
    return "unknown";
  }
}

const char *OPT_GroupName(int32_t group) {
  static constexpr const char *names[] = {"VARIOUS", "HOST",  "LANGUAGE", "OPTIMIZATION",
                                          "OUTPUT",  "INPUT", "TARGET",   "CODE",
                                          "MESSAGE", "TYPES", "VARIOUS",  "MODULA-2"};
  return group >= 0 && group <= 11 ? names[group] : "VARIOUS";
}

std::vector<OptionRecord *> OPT_CollectGroup(int32_t group, int hidden, int order, int pageOnly) {
  std::vector<OptionRecord *> out;
  for (OptionRecord *r : opt.topLevel) {
    int32_t g = (r->group >= 1 && r->group <= 11 && r->group != 10) ? r->group : (r->group == 0 ? 0 : 10);
    if (g != group)
      continue;
    if ((r->visibility == OPT_HIDDEN) != (hidden != 0))
      continue;
    if (pageOnly && r->page != 3)
      continue;
    if (order == 1 || order == 2) {
      auto it = out.begin();
      while (it != out.end() &&
             (order == 1 ? !StandsBefore((*it)->text, r->text) : StandsBefore((*it)->text, r->text)))
        ++it;
      out.insert(it, r);
    } else {
      out.insert(out.begin(), r);
    }
  }
  return out;
}

void OPT_PrintList(int hidden) {
  for (int32_t group = 0; group <= 11; ++group) {
    std::vector<OptionRecord *> list = OPT_CollectGroup(group, hidden, 1, 0);
    if (list.empty())
      continue;
    MSG_Print(MSG_KIND_PLAIN, nullptr, 0, 0, "\n%s:", OPT_GroupName(group));
    for (OptionRecord *r : list) {
      MSG_Print(MSG_KIND_PLAIN, nullptr, 0, 0, "%-*s%s", 10, r->text.c_str(),
                std::string(r->description).c_str());
      if (r->kind == OPT_KIND_LIST || r->kind == OPT_KIND_LETTERSET) {
        const char *form = r->kind == OPT_KIND_LIST ? "     %-*s%s=%s: %s" : "     %-*s%s%s: %s";
        for (OptionRecord *s : r->subOptions)
          MSG_Print(MSG_KIND_PLAIN, nullptr, 0, 0, form, 10, "", r->text.c_str(), s->text.c_str(),
                    std::string(s->description).c_str());
      }
    }
  }
}

// --- settings pages ---------------------------------------------------------------------------------------

int32_t OPT_GetKind(const OptionRecord *r) { return r ? r->kind : 0; }
int32_t OPT_GetFlags(const OptionRecord *r) { return r ? r->flags : 0; }
std::string OPT_GetLabel(const OptionRecord *r) { return std::string(r->label); }
std::string OPT_GetPrompt(const OptionRecord *r) { return std::string(r->prompt); }
OptionValue *OPT_GetValue(OptionRecord *r) { return r ? &r->value : nullptr; }
int32_t OPT_GetHelpId(const OptionRecord *r) { return r ? r->id + 0x90000 : 0; }

int32_t OPT_GetChoiceCount(const OptionRecord *r) {
  if (!r)
    return -1;
  if (r->kind == OPT_KIND_NUMBER)
    return INT32_MAX;
  if (r->kind == OPT_KIND_LETTERSET || r->kind == OPT_KIND_LIST)
    return static_cast<int32_t>(r->subOptions.size());
  return 1;
}

OptionRecord *OPT_GetSubOption(const OptionRecord *r, int n) {
  if (!r || n < 0 || static_cast<size_t>(n) >= r->subOptions.size())
    return nullptr;
  return r->subOptions[static_cast<size_t>(n)];
}

std::string OPT_GetSubLabel(const OptionRecord *r, int n) {
  OptionRecord *s = OPT_GetSubOption(r, n);
  return s ? std::string(s->label) : std::string();
}

OptionRecord *OPT_GetSelectedSub(const OptionRecord *r) {
  if (!r)
    return nullptr;
  for (OptionRecord *s : r->subOptions)
    if (s->value.set)
      return s;
  for (OptionRecord *s : r->subOptions)
    if (s->id == r->value.number)
      return s;
  return nullptr;
}

const OptionValue *OPT_GetHistoryValue(const OptionRecord *r, int n) {
  if (!r || n < 0)
    return nullptr;
  if (static_cast<size_t>(n) < r->history.size())
    return &r->history[static_cast<size_t>(n)];
  if (static_cast<size_t>(n) == r->history.size())
    return &r->value;
  return nullptr;
}

void OPT_ResetValue(OptionRecord *r) {
  if (r)
    SetToDefault(r);
}

void OPT_SetValue(OptionRecord *r, int32_t set, int32_t number, const char *text) {
  if (!r)
    return;
  if (r->value.set)
    r->history.push_back(r->value);
  r->value.set = set;
  r->value.number = number;
  r->value.text = text ? text : "";
}

std::optional<std::string> OPT_ApplyAll(OptionRecord *r) {
  if (auto e = OPT_CallHandlers(r, 0))
    return e;
  if (auto c = OPT_FindConflict(r))
    return c;
  if (r->value.set && !r->history.empty()) {
    OptionValue current = r->value;
    for (const OptionValue &v : r->history) {
      r->value = v;
      if (auto e = OPT_CallHandlers(r, 0)) {
        r->value = current;
        return e;
      }
    }
    r->value = current;
    if (auto e = OPT_CallHandlers(r, 0))
      return e;
  }
  return std::nullopt;
}

// --- the common option table and its handler --------------------------------------------------------------

namespace {

constexpr OptionDefinition kCommonDefinitions[] = {
    {930, OPT_KIND_FLAG, 0, OPT_GROUP_VARIOUS, 4, 2, 0, 0, ""},
    {931, OPT_KIND_FLAG, OPT_HIDDEN, OPT_GROUP_VARIOUS, 4, 3, 0, 0, ""},
    {933, OPT_KIND_ACTION, 0, OPT_GROUP_VARIOUS, 1, 2, 0, 0, ""},
    {940, OPT_KIND_REPEAT, 6, OPT_GROUP_HOST, 4, 3, 0, 0, ""},
    {932, OPT_KIND_FLAG, OPT_HIDDEN, OPT_GROUP_CODE, 1, 2, 0, 0, ""},
    {-1, 0, 0, 0, 0, 0, 0, 0, nullptr},
};

constexpr OptionText kCommonTexts[] = {
    {930, "-H", "Prints this list of options", "", ""},
    {931, "-^H", "Prints list of hidden options", "", ""},
    {933, "-V", "Prints version information", "", ""},
    {940, "-Env", "Set environment variable (-Env<envVar>=<value>)", "Set environment variable", ""},
    {932, "-^TEST", "Tests the option management", "", ""},
    {-1, nullptr, nullptr, nullptr, nullptr},
};

bool testRunning = false;

// Parses a rendering back; true when nothing but blanks is left over.
bool ParseBack(const std::string &text) {
  const char *p = text.c_str();
  for (;;) {
    while (*p && !Visible(*p))
      ++p;
    if (!*p)
      return true;
    if (*p != '-')
      return false;
    const char *after = OPT_ParseOne(p + 1);
    if (after == p + 1)
      return false;
    p = after;
  }
}

// Sets one option (or sub-option) alone, renders, resets and parses the rendering back.
bool CheckOne(OptionRecord *target) {
  OPT_ResetAll();
  target->value.set = 1;
  if (target->parent)
    target->parent->value.set = 1;
  std::string rendering = OPT_BuildOptionString();
  OPT_ResetAll();
  if (target->value.set)
    return false;
  if (!ParseBack(rendering))
    return false;
  return target->value.set != 0;
}

int RunOptionTest() {
  testRunning = true;
  opt.testMode = true;
  std::string saved = OPT_BuildOptionString();
  bool failed = false;
  std::vector<OptionRecord *> all = opt.topLevel;
  for (OptionRecord *r : all) {
    if (r->id == 932)
      continue;
    if (r->subOptions.empty()) {
      if (!CheckOne(r)) {
        UI_Printf("Error: Failed for Option '%s', '%s'\n", std::string(r->description).c_str(),
                  r->text.c_str());
        failed = true;
      }
    } else {
      for (OptionRecord *s : r->subOptions) {
        if (!CheckOne(s)) {
          UI_Printf("Error: Failed for Suboption '%s', '%s%s'\n", std::string(s->description).c_str(),
                    r->text.c_str(), s->text.c_str());
          failed = true;
        }
      }
    }
  }
  opt.testMode = false;
  OPT_ResetAll();
  if (!ParseBack(saved)) {
    UI_Printf(" Error: Not complete ResetOption \n");
    failed = true;
  }
  testRunning = false;
  return failed ? OPT_NOT_MINE : OPT_DONE;
}

int OPT_CommonHandler(int request, int32_t id, OptionValue &value, std::string &) {
  if (request != OPT_REQ_APPLY)
    return OPT_NOT_MINE;
  switch (id) {
  case 930:
  case 931:
    if (value.set)
      OPT_PrintList(id == 931);
    return OPT_DONE;
  case 932:
    if (value.set && !testRunning)
      return RunOptionTest();
    return OPT_DONE;
  default:
    return OPT_NOT_MINE;
  }
}

} // namespace

void OPT_RegisterCommonOptions() {
  OPT_RegisterTable(kCommonTexts, kCommonDefinitions);
  OPT_Register(930, OPT_CommonHandler);
  OPT_Register(931, OPT_CommonHandler);
  OPT_Register(932, OPT_CommonHandler);
}

// The pair also holds the -Env and -V rows; the common services register it before the kernel's tables.
void OPT_RegisterCommonTable() { OPT_RegisterTable(kCommonTexts, kCommonDefinitions); }
