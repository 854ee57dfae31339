/*
 * Edits breakpoints or watchpoints on copies of the control point list, so that the list itself
 * changes at the end or not at all. RunEditor builds an editor, which copies the points and shows
 * one of them in `fields`, and hands it to the runner. While that runs, Changed marks the altered
 * fields, and Add, Update, Select and Delete work on the copies and refill the fields. CheckFields
 * must accept the fields before Insert turns them into a point. When the runner reports success,
 * Apply replaces the list's points of the edited mode with the copies.
 */
#include "debugger/base/cpdialog.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "debugger/base/argreaders.h"
#include "debugger/base/context.h"
#include "debugger/base/evaluator.h"
#include "debugger/base/scanner.h"
#include "debugger/base/target.h"
#include "debugger/base/targetctl.h"
#include "debugger/base/uiservice.h"

namespace {

constexpr unsigned kWarning = MB_OK | MB_ICONEXCLAMATION;

void Box(const char *text, const char *title) { WN_MessageBox(text, title, kWarning); }

// Upper-case digits without a prefix, the form that ReadAddress takes back as a number while
// hexFormat is set.
std::string Hex(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%X", value);
  return text;
}

// An empty text passes, so callers deal with it first. The cast keeps characters above 127 from
// reaching the test as negative values, for which the ctype functions are undefined.
bool AllDigits(const std::string &text, int (*test)(int)) {
  return std::all_of(text.begin(), text.end(),
                     [test](char c) { return test(static_cast<unsigned char>(c)); });
}

// A counter field: decimal digits of a 32-bit value; an empty field gives 1.
bool Counter(const std::string &text, uint32_t &value) {
  if (text.empty()) {
    value = 1;
    return true;
  }
  // Ten digits are enough for 4294967295, and the length limit keeps std::stoull from throwing on
  // a text too long for it.
  if (!AllDigits(text, isdigit) || text.size() > 10)
    return false;
  unsigned long long v = std::stoull(text);
  // Ten digits can still be too much: 4294967296 passes the length test and is refused here.
  if (v > 0xFFFFFFFFull)
    return false;
  value = static_cast<uint32_t>(v);
  return true;
}

// The end of a list line: condition and command, each followed by its state, such as "; i>3; E"
// for an enabled condition. An absent or empty text adds nothing, not even its state.
std::string Tail(const CTRLPT_ControlPoint &point) {
  std::string out;
  auto clause = [&out](const char *text, int disabled) {
    if (!text || !*text)
      return;
    std::string shown(text);
    // Shortens the shown copy alone; the stored condition or command keeps its full length.
    if (shown.size() > 250)
      shown.resize(250);
    out += "; " + shown + (disabled ? "; D" : "; E");
  };
  clause(point.GetCondition().GetCondString(), point.GetCondition().GetDisabled());
  clause(point.GetCommand().GetCommString(), point.GetCommand().GetDisabled());
  return out;
}

std::string Counters(const CTRLPT_ControlPoint &point) {
  char text[48];
  std::snprintf(text, sizeof text, "; %d, %d", static_cast<int32_t>(point.GetCurrent()),
                static_cast<int32_t>(point.GetInterval()));
  return text;
}

// One check box for several entries: {1, 1} gives checked, {0, 0} clear and {1, 0} mixed. No
// values give clear, which is what the temporary box gets for watchpoints, as Select collects no
// kinds for them.
int TriState(const std::vector<int> &values) {
  if (values.empty())
    return DLG_CLEAR;
  for (int v : values)
    if (v != values.front())
      return DLG_MIXED;
  return values.front() ? DLG_CHECKED : DLG_CLEAR;
}

// Inserts before the first point with a higher address, so a list in ascending order stays so: 20
// put into 10, 30 goes to index 1. Callers need the returned index to select the new entry.
template <typename T> int InsertOrdered(std::vector<T> &points, const T &point) {
  auto at = std::find_if(points.begin(), points.end(),
                         [&](const T &stored) { return stored.GetAddress() > point.GetAddress(); });
  int index = static_cast<int>(at - points.begin());
  points.insert(at, point);
  return index;
}

// Takes the errors of a quiet Evaluate: ReadAddress first tries a name as "&name", and a failure
// there must not be announced while the plain text is still to be tried.
void IgnoreErrors(tagSC_Reader *, const char *) {}

// The whole text as an integer expression of the command language; `quiet` says nothing of an error.
bool Evaluate(const std::string &text, bool quiet, uint32_t &address) {
  tagSC_Scanner *scanner = DSC_InitScanner(quiet ? IgnoreErrors : nullptr);
  tagSC_Reader *reader = scanner ? SC_StringReader(scanner, text.c_str()) : nullptr;
  ExpVal value{};
  bool ok = false;
  if (reader) {
    reader->token = DSC_Scan(reader);
    // The expression has to use up the whole text: a token left over after it, as the second
    // number in "1 2", makes it fail, as does a floating-point result.
    ok = EE_Expression(reader, value, QualIdentEval) && !reader->errorReported &&
         (reader->token == SC_EOL || reader->token == SC_EOF) && !value.isFloat;
    SC_CloseReader(reader);
  }
  if (scanner)
    SC_Close(scanner);
  // Written on success alone, so a failed first attempt leaves the caller's address as it was.
  if (ok)
    address = static_cast<uint32_t>(value.lval);
  return ok;
}

// A name alone (a variable, one of its members or elements, a label, written with its module or not):
// no blank and no operator outside a quoted module name.
bool IsName(const std::string &text) {
  if (text.empty() ||
      !(std::isalpha(static_cast<unsigned char>(text[0])) || text[0] == '_' || text[0] == '"'))
    return false;
  bool quoted = false;
  for (char c : text) {
    // Quotes switch the test for blanks and operators off and on: "my mod".x is a name, while my
    // mod.x and a+b are not.
    if (c == '"')
      quoted = !quoted;
    else if (!quoted &&
             (std::isspace(static_cast<unsigned char>(c)) || std::strchr("+-*/%()&|^~<>=!,;?'", c)))
      return false;
  }
  // A quote left open means the text is no complete name.
  return !quoted;
}

} // namespace

// Decides on one typed character as if it were appended to `text`, which must hold digits or be
// empty. The limit is 2147483647: after 214748364 a 7 is accepted and an 8 refused. The length is
// tested first, so std::stoull gets ten digits at most. Backspace passes, since it can't enlarge
// the number.
bool DLG_NumericAccepts(const std::string &text, char typed) {
  if (typed == '\b')
    return true;
  if (typed < '0' || typed > '9')
    return false;
  std::string next = text + typed;
  return next.size() <= 10 && std::stoull(next) <= 0x7FFFFFFFull;
}

// A null list gives an empty editor. With selectMode 1 the editor starts on the entry at
// `address`, or on the first when none is there; other modes start on the first.
DLG_ControlPointEditor::DLG_ControlPointEditor(CTRLPT_ControlPointList *list, int mode, int selectMode,
                                               uint32_t address)
    : list_(list), mode_(mode) {
  if (list_) {
    for (CTRLPT_BreakPoint *bp : list_->Breakpoints())
      breakpoints_.push_back(*bp);
    for (CTRLPT_WatchPoint *wp : list_->Watchpoints())
      watchpoints_.push_back(*wp);
    // Set before SelectOnly fills the fields, and survives that because ClearFields carries it
    // over.
    fields.saveBreakpoints = list_->GetSaveBreakpoints();
  }
  // The copies bring along the selection flags of the list's points, which would otherwise count
  // as selected here.
  for (int i = 0; i < Count(); ++i)
    Point(i).selection = 0;
  int first = selectMode == 1 ? IndexAt(address) : 0;
  if (Count() > 0)
    SelectOnly(first < 0 ? 0 : first);
  else
    groupText_ = mode_ == DLG_BREAKPOINTS ? "Breakpoint :" : "Watchpoint :";
  deleteEnabled = Count() > 0;
  fields.hexFormat = 1;
  updateEnabled = false;
}

std::string DLG_ControlPointEditor::Caption() const {
  return mode_ == DLG_BREAKPOINTS ? "Breakpoints Setting" : "Watchpoints Setting";
}

int DLG_ControlPointEditor::Count() const {
  return static_cast<int>(mode_ == DLG_BREAKPOINTS ? breakpoints_.size() : watchpoints_.size());
}

// Doesn't check the index; callers do. The reference points into the vector, so an insertion or
// removal can leave it dangling.
CTRLPT_ControlPoint &DLG_ControlPointEditor::Point(int index) {
  if (mode_ == DLG_BREAKPOINTS)
    return breakpoints_[static_cast<size_t>(index)];
  return watchpoints_[static_cast<size_t>(index)];
}

// A permanent breakpoint at 0x1A40, 12 bytes into its procedure, reads "1A40; mod.proc+12 ; E; 1,
// 1"; one without a procedure reads "1A40;---; E; 1, 1". A temporary one shows T in place of the
// counters. Condition and command follow from Tail.
std::string DLG_ControlPointEditor::Line(int index) {
  if (index < 0 || index >= Count())
    return "";
  CTRLPT_ControlPoint &point = Point(index);
  std::string line;
  char head[64];
  if (mode_ == DLG_BREAKPOINTS) {
    const CTRLPT_BreakPoint &bp = breakpoints_[static_cast<size_t>(index)];
    if (bp.GetpSize() != 0) {
      std::snprintf(head, sizeof head, "+%d ", static_cast<int32_t>(bp.GetpOffset()));
      line = Hex(bp.GetAddress()) + "; " + bp.GetmName() + "." + bp.GetpName() + head;
    } else {
      line = Hex(bp.GetAddress()) + ";---";
    }
    line += bp.GetDisableControlPoint() ? "; D" : "; E";
    line += bp.GetKind() == BP_TEMPORARY ? "; T" : Counters(bp);
  } else {
    const CTRLPT_WatchPoint &wp = watchpoints_[static_cast<size_t>(index)];
    // The last address watched, not the one after it: 4 bytes from 0x100 show as "100-103".
    uint32_t last = wp.GetAddress() + static_cast<uint32_t>(wp.GetSize()) - 1;
    const char *access = list_ ? list_->CPTypeName(wp.GetCPType()) : nullptr;
    line = Hex(wp.GetAddress()) + "-" + Hex(last) + "; " + wp.GetmName() + "." + wp.GetpName() + "; " +
           (access ? access : "") + (wp.GetDisableControlPoint() ? "; D" : "; E") + Counters(wp);
  }
  return line + Tail(point);
}

std::vector<std::string> DLG_ControlPointEditor::Lines() {
  std::vector<std::string> out;
  for (int i = 0; i < Count(); ++i)
    out.push_back(Line(i));
  return out;
}

// Bit 16 of `selection` marks a selected entry; Select adds 32 for entries chosen through its
// group path, which Update looks for. The cast is there because Point isn't const; nothing is
// written through it.
bool DLG_ControlPointEditor::IsSelected(int index) const {
  if (index < 0 || index >= Count())
    return false;
  return (const_cast<DLG_ControlPointEditor *>(this)->Point(index).selection & 16) != 0;
}

std::vector<int> DLG_ControlPointEditor::Selection() const {
  std::vector<int> out;
  for (int i = 0; i < Count(); ++i)
    if (IsSelected(i))
      out.push_back(i);
  return out;
}

// Gives -1 when no entry has the address. CheckFields relies on this to refuse duplicates, and
// Select to find an entry again after the list was reordered.
int DLG_ControlPointEditor::IndexAt(uint32_t address) const {
  for (int i = 0; i < Count(); ++i)
    if (const_cast<DLG_ControlPointEditor *>(this)->Point(i).GetAddress() == address)
      return i;
  return -1;
}

// To be called after the new value is in `fields`, since the kind is read from there. The marks in
// changed_ tell CheckFields what to test, and Add what came from the user rather than from the
// entry shown.
void DLG_ControlPointEditor::Changed(DLG_Field field) {
  changed_[field] = true;
  modified_ = true;
  updateEnabled = editing_ >= 0 || !Selection().empty();
  if (field == FIELD_KIND && mode_ == DLG_BREAKPOINTS)
    intervalEnabled = fields.temporary != DLG_CHECKED;
}

// The number format and the save option belong to the whole dialog, not to one entry, so they are
// kept. The marks of pending edits go too, so OfferPending has to come first where those edits
// matter.
void DLG_ControlPointEditor::ClearFields() {
  DLG_Fields empty;
  empty.hexFormat = fields.hexFormat;
  empty.saveBreakpoints = fields.saveBreakpoints;
  fields = empty;
  std::fill(std::begin(changed_), std::end(changed_), false);
  std::fill(std::begin(mixed_), std::end(mixed_), false);
  modified_ = false;
  updateEnabled = false;
}

// Clearing first means that an index outside the list, such as -1, leaves empty fields.
void DLG_ControlPointEditor::Fill(int index) {
  ClearFields();
  if (index < 0 || index >= Count())
    return;
  CTRLPT_ControlPoint &point = Point(index);
  fields.address = Hex(point.GetAddress());
  fields.disable = point.GetDisableControlPoint() ? DLG_CHECKED : DLG_CLEAR;
  fields.name = point.GetpName();
  // Either text may be null, which a std::string can't be assigned from.
  const char *condition = point.GetCondition().GetCondString();
  const char *command = point.GetCommand().GetCommString();
  fields.condition = condition ? condition : "";
  fields.command = command ? command : "";
  fields.conditionDisable = point.GetCondition().GetDisabled() ? DLG_CHECKED : DLG_CLEAR;
  fields.commandDisable = point.GetCommand().GetDisabled() ? DLG_CHECKED : DLG_CLEAR;
  fields.current = std::to_string(point.GetCurrent());
  fields.interval = std::to_string(point.GetInterval());
  if (mode_ == DLG_BREAKPOINTS) {
    fields.temporary =
        breakpoints_[static_cast<size_t>(index)].GetKind() == BP_TEMPORARY ? DLG_CHECKED : DLG_CLEAR;
    intervalEnabled = fields.temporary != DLG_CHECKED;
  } else {
    fields.size = std::to_string(point.GetSize());
    fields.access = watchpoints_[static_cast<size_t>(index)].GetCPType();
  }
}

// Sets 16 without 32 and makes the entry the edited one, so that Update replaces it instead of
// applying the check boxes to a group. It also drops pending edits, through Fill.
void DLG_ControlPointEditor::SelectOnly(int index) {
  for (int i = 0; i < Count(); ++i)
    Point(i).selection = i == index ? 16 : 0;
  editing_ = index;
  groupText_ = mode_ == DLG_BREAKPOINTS ? "Breakpoint :" : "Watchpoint :";
  Fill(index);
  editsEnabled = addEnabled = hexEnabled = true;
}

// Turns the address field into a number and reports its own failures. In hexadecimal format, text
// made of hexadecimal digits is a number even if a variable has that name: "face" gives 0xFACE. A
// refused text brings a box with the particular cause, then the general one.
bool DLG_ControlPointEditor::ReadAddress(uint32_t &address) {
  const std::string &text = fields.address;
  if (text.empty()) {
    Box("Address is missing.", "ERROR");
    return false;
  }
  bool ok = false;
  // Nine or more digits exceed 32 bits, so the length is checked before std::stoul is called.
  if (fields.hexFormat && AllDigits(text, isxdigit)) {
    // Hexadecimal digits alone are a number in hexadecimal format.
    ok = text.size() <= 8;
    if (ok)
      address = static_cast<uint32_t>(std::stoul(text, nullptr, 16));
    else
      Box("Please, enter a hexadecimal number.", "ERROR");
  } else {
    // Any other text is an expression, and a variable's name stands for its address, as with "&".
    ok = (IsName(text) && Evaluate("&" + text, true, address)) || Evaluate(text, false, address);
    if (!ok)
      Box("Error in expression.", "ERROR");
  }
  if (!ok)
    Box("The specified address is not valid.", "ERROR");
  return ok;
}

// Tests the fields without changing an entry and yields the address. An update tests just the
// condition and counters that were changed; a new entry has them all tested. The address is read
// and compared in both cases.
bool DLG_ControlPointEditor::CheckFields(bool adding, uint32_t &address) {
  if (changed_[FIELD_CONDITION] || adding) {
    // A throwaway condition does the checking, so a faulty text never reaches a stored point.
    CTRLPT_Condition probe;
    if (!probe.CheckCondition(fields.condition.c_str())) {
      Box("Error in Condition.", "ERROR");
      return false;
    }
  }
  uint32_t value = 0;
  for (DLG_Field field : {FIELD_CURRENT, FIELD_INTERVAL, FIELD_SIZE}) {
    const std::string &text = field == FIELD_CURRENT    ? fields.current
                              : field == FIELD_INTERVAL ? fields.interval
                                                        : fields.size;
    if ((changed_[field] || adding) && !Counter(text, value)) {
      Box("Incorrect Range!", "WARNING");
      return false;
    }
  }
  // A new interval restarts the count: with 2 left of an old interval and 5 typed, both become 5.
  // This overrides a current count typed at the same time.
  if (changed_[FIELD_INTERVAL])
    fields.current = fields.interval;
  if (!ReadAddress(address))
    return false;
  int other = IndexAt(address);
  // An update may keep the address of the entry being edited, but not take that of another.
  if (other >= 0 && (adding || other != editing_)) {
    Box("It exists already.", "ERROR");
    return false;
  }
  return true;
}

// Builds a new point from the fields, looks up its symbol names afresh, and returns the index at
// which it was stored. CheckFields must have accepted the fields: the results of Counter are
// ignored here, and a refused text would leave the default of 1.
int DLG_ControlPointEditor::Insert(uint32_t address) {
  CTRLPT_Condition condition;
  condition.SetCondString(fields.condition.empty() ? nullptr : fields.condition.c_str());
  condition.SetDisabled(fields.conditionDisable == DLG_CHECKED);
  CTRLPT_Command command;
  command.SetCommString(fields.command.empty() ? nullptr : fields.command.c_str());
  command.SetDisabled(fields.commandDisable == DLG_CHECKED);
  uint32_t current = 1, interval = 1;
  Counter(fields.current, current);
  Counter(fields.interval, interval);
  int disabled = fields.disable == DLG_CHECKED;
  auto &symbols = CTRLPT_Symbols();
  if (mode_ == DLG_BREAKPOINTS) {
    std::string module, procedure;
    // These values stand when no procedure holds the address: size 0 marks such a breakpoint, and
    // Line shows "---" for it.
    uint32_t start = 0, size = 0, pOffset = address, pSize = 0;
    if (symbols.procedureAt && symbols.procedureAt(address, module, procedure, start, size)) {
      module.resize(std::min<size_t>(module.size(), 23));
      procedure.resize(std::min<size_t>(procedure.size(), 127));
      // Relative to the procedure's start: 0x1050 in a procedure from 0x1000 gives 0x50, shown as
      // +80.
      pOffset = address - start;
      pSize = size;
    } else {
      module.clear();
      procedure.clear();
    }
    int kind = fields.temporary == DLG_CHECKED ? BP_TEMPORARY : BP_PERMANENT;
    // A permanent breakpoint has an interval of at least 1; Update keeps the same rule when it
    // changes the kind. A temporary one may keep 0.
    if (kind == BP_PERMANENT && interval == 0)
      interval = 1;
    CTRLPT_BreakPoint bp(kind, pOffset, pSize, 0, 0, address, 1, procedure.c_str(), module.c_str(), disabled,
                         condition, command, current, interval);
    if (pSize == 0)
      bp.SetCode(TC_CodeAt(address));
    return InsertOrdered(breakpoints_, bp);
  }
  uint32_t size = 1;
  Counter(fields.size, size);
  std::string name = "---", module = "---", found, foundModule;
  uint32_t start = 0, varSize = 0;
  // The variable's name is taken just when the watched range is exactly that variable. Watching 2
  // bytes of a 4-byte variable, or starting inside it, leaves "---".
  if (symbols.variableAt && symbols.variableAt(address, found, foundModule, start, varSize) &&
      start == address && varSize == size && !found.empty()) {
    name = found.substr(0, 128);
    module = foundModule;
  }
  // A typed size of 0 becomes 1, as Line would otherwise show a last address below the first.
  CTRLPT_WatchPoint wp(fields.access, 0, 0, 0, 0, address, static_cast<int32_t>(size ? size : 1),
                       name.c_str(), module.c_str(), disabled, condition, command, current, interval);
  return InsertOrdered(watchpoints_, wp);
}

// Later entries move down by one and editing_ isn't adjusted, so callers must select anew
// afterwards.
void DLG_ControlPointEditor::RemoveAt(int index) {
  if (mode_ == DLG_BREAKPOINTS)
    breakpoints_.erase(breakpoints_.begin() + index);
  else
    watchpoints_.erase(watchpoints_.begin() + index);
}

bool DLG_ControlPointEditor::Add() {
  // A target that has no watchpoints says so here, not at the next run that would need them.
  Target *target = GetTheTarget();
  // Without a target, watchpoints can still be entered.
  if (mode_ == DLG_WATCHPOINTS && target && target->GetMaxWatchpoints() <= 0) {
    Box("Watchpoints are not available on this target interface!", "ERROR");
    return false;
  }
  // Put back even after a refusal, so the entry shown before remains the one being edited.
  int editing = editing_;
  editing_ = -1; // every stored address counts as taken
  uint32_t address = 0;
  bool ok = CheckFields(true, address);
  editing_ = editing;
  if (!ok)
    return false;
  // The fields still show the entry selected before; a new entry takes from it only what the user typed
  // or ticked: its state and counters start afresh, not disabled or counting as that one.
  if (editing_ >= 0) {
    // Condition and command texts, kind, size and access are not reset and pass to the new entry
    // as shown.
    const DLG_Fields fresh;
    if (!changed_[FIELD_DISABLE])
      fields.disable = fresh.disable;
    if (!changed_[FIELD_CONDITION_DISABLE])
      fields.conditionDisable = fresh.conditionDisable;
    if (!changed_[FIELD_COMMAND_DISABLE])
      fields.commandDisable = fresh.commandDisable;
    // A typed interval has already been copied into the current count by CheckFields, and
    // resetting the count here would undo that.
    if (!changed_[FIELD_CURRENT] && !changed_[FIELD_INTERVAL])
      fields.current = fresh.current;
    if (!changed_[FIELD_INTERVAL])
      fields.interval = fresh.interval;
  }
  int index = Insert(address);
  SelectOnly(index);
  deleteEnabled = true;
  return true;
}

// A single entry is replaced by a newly built one, a group is changed in place. False means that a
// field was refused and the entries are as before.
bool DLG_ControlPointEditor::Update() {
  std::vector<int> selected = Selection();
  if (editing_ >= 0) {
    uint32_t address = 0;
    if (!CheckFields(false, address))
      return false;
    // Removing and inserting puts the entry where its new address belongs: changing 10 to 40 in
    // 10, 30 moves it from index 0 to 1, hence the selection by the returned index.
    RemoveAt(editing_);
    SelectOnly(Insert(address));
    return true;
  }
  // Several entries: the check boxes that show a state apply to every one of them.
  for (int i : selected) {
    CTRLPT_ControlPoint &point = Point(i);
    if (!(point.selection & 32))
      continue;
    if (mode_ == DLG_BREAKPOINTS) // changed by the user: a BS no longer replaces it
      breakpoints_[static_cast<size_t>(i)].SetReplayed(false);
    // A mixed box means the entries differ and the user hasn't settled it, so each keeps its own
    // state.
    if (mode_ == DLG_BREAKPOINTS && fields.temporary != DLG_MIXED) {
      CTRLPT_BreakPoint &bp = breakpoints_[static_cast<size_t>(i)];
      bp.SetKind(fields.temporary == DLG_CHECKED ? BP_TEMPORARY : BP_PERMANENT);
      if (bp.GetKind() == BP_PERMANENT && bp.GetInterval() == 0)
        bp.SetInterval(1);
    } else if (mode_ == DLG_WATCHPOINTS && changed_[FIELD_KIND]) {
      // Applied after a change by the user alone, because for a group the access field holds a
      // default and not the entries' own access.
      watchpoints_[static_cast<size_t>(i)].SetCPType(fields.access);
    }
    if (fields.disable != DLG_MIXED)
      point.SetDisableControlPoint(fields.disable == DLG_CHECKED);
    if (fields.conditionDisable != DLG_MIXED)
      point.GetCondition().SetDisabled(fields.conditionDisable == DLG_CHECKED);
    if (fields.commandDisable != DLG_MIXED)
      point.GetCommand().SetDisabled(fields.commandDisable == DLG_CHECKED);
  }
  // Without this OfferPending would ask again about changes already applied.
  modified_ = false;
  updateEnabled = false;
  std::fill(std::begin(changed_), std::end(changed_), false);
  return true;
}

// False comes back just when the user wanted the update and it was refused; callers then stay
// where they are. Any answer but OK gives up the pending changes and lets the caller go on.
bool DLG_ControlPointEditor::OfferPending() {
  if (!modified_)
    return true;
  int answer = WN_MessageBox("There are unsaved changes. Do you want to update them?", "WARNING",
                             MB_OKCANCEL | MB_ICONEXCLAMATION);
  if (answer == IDOK)
    return Update();
  modified_ = false;
  return true;
}

// Indexes outside the list are ignored. One entry is opened for editing; none or several go
// through the group path, where the boxes show the common state and the text fields stay empty.
bool DLG_ControlPointEditor::Select(const std::vector<int> &indexes) {
  std::vector<int> valid;
  for (int i : indexes)
    if (i >= 0 && i < Count())
      valid.push_back(i);
  if (valid.size() == 1) {
    // The entry's index may move when the pending update re-inserts the edited one.
    uint32_t address = Point(valid[0]).GetAddress();
    // In 10, 20, 30 with 10 changed to 40, a click on 20 arrives as index 1, but after the update
    // 20 is at index 0. Looking it up by address finds it.
    if (!OfferPending())
      return false;
    SelectOnly(IndexAt(address));
    return true;
  }
  for (int i = 0; i < Count(); ++i)
    Point(i).selection = 0;
  std::vector<int> disabled, temporary, conditionDisabled, commandDisabled;
  for (int i : valid) {
    CTRLPT_ControlPoint &point = Point(i);
    // Both flags: 16 for the selection, 32 so that the group loop in Update includes the entry.
    point.selection = 16 | 32;
    disabled.push_back(point.GetDisableControlPoint() ? 1 : 0);
    conditionDisabled.push_back(point.GetCondition().GetDisabled() ? 1 : 0);
    commandDisabled.push_back(point.GetCommand().GetDisabled() ? 1 : 0);
    if (mode_ == DLG_BREAKPOINTS)
      temporary.push_back(breakpoints_[static_cast<size_t>(i)].GetKind() == BP_TEMPORARY ? 1 : 0);
  }
  ClearFields();
  // With no edited entry, Update takes its group path.
  editing_ = -1;
  groupText_ = mode_ == DLG_BREAKPOINTS ? "Selected breakpoints :" : "Selected watchpoints :";
  fields.disable = TriState(disabled);
  fields.temporary = TriState(temporary);
  fields.conditionDisable = TriState(conditionDisabled);
  fields.commandDisable = TriState(commandDisabled);
  mixed_[FIELD_DISABLE] = fields.disable == DLG_MIXED;
  mixed_[FIELD_KIND] = fields.temporary == DLG_MIXED;
  mixed_[FIELD_CONDITION_DISABLE] = fields.conditionDisable == DLG_MIXED;
  mixed_[FIELD_COMMAND_DISABLE] = fields.commandDisable == DLG_MIXED;
  editsEnabled = addEnabled = hexEnabled = false;
  return true;
}

void DLG_ControlPointEditor::Delete() {
  std::vector<int> selected = Selection();
  if (selected.empty())
    return;
  // Must be worked out before the removals, which lower Count().
  bool all = static_cast<int>(selected.size()) == Count();
  // From the back, so that the indexes still to be removed stay valid.
  for (auto it = selected.rbegin(); it != selected.rend(); ++it)
    RemoveAt(*it);
  if (all)
    deleteEnabled = false;
  // Selects what now stands at the last removed index: deleting index 1 of three selects the
  // former third entry, deleting index 2 selects index 1. An emptied list gives -1.
  int next = std::min(selected.back(), Count() - 1);
  // When the last one went, the entry before it takes its place.
  if (selected.back() >= Count())
    next = Count() - 1;
  if (next >= 0)
    SelectOnly(next);
  else {
    editing_ = -1;
    ClearFields();
  }
  // Adding must be possible again even when the list is now empty, or after a group selection that
  // had switched it off.
  addEnabled = hexEnabled = true;
  modified_ = false;
  updateEnabled = false;
}

// Settles pending edits in the copies; the list isn't touched until Apply.
bool DLG_ControlPointEditor::Ok() { return OfferPending(); }

// Replaces all points of the edited kind in the list; those of the other kind stay. The pointers
// passed lead to the editor's copies, which last no longer than the editor.
void DLG_ControlPointEditor::Apply() {
  if (!list_)
    return;
  if (mode_ == DLG_BREAKPOINTS) {
    list_->DeleteAllBreakpoints();
    for (const CTRLPT_BreakPoint &bp : breakpoints_)
      list_->InsertBreakpoint(&bp);
    list_->SetSaveBreakpoints(fields.saveBreakpoints);
  } else {
    list_->DeleteListWatchpoints();
    for (const CTRLPT_WatchPoint &wp : watchpoints_)
      list_->InsertWatchpoint(&wp);
  }
}

// ---- The list's operations ----

DLG_RunFct &DLG_Runner() {
  // Returned by reference, so another function can be put in place of the window. With an empty
  // one RunEditor gives 0 and applies nothing.
  static DLG_RunFct runner = DLG_RunWindow;
  return runner;
}

namespace {

// Returns 1 when the copies were applied. A runner that returns 0 leaves the list as it was when
// the editor opened.
int RunEditor(CTRLPT_ControlPointList *list, int mode, int selectMode, uint32_t address, void *parent) {
  DLG_ControlPointEditor editor(list, mode, selectMode, address);
  if (!DLG_Runner() || !DLG_Runner()(editor, parent))
    return 0;
  editor.Apply();
  return 1;
}

} // namespace

int CTRLPT_ControlPointList::OpenBreakpointsDialog(void *parent) {
  return RunEditor(this, DLG_BREAKPOINTS, 0, 0, parent);
}

int CTRLPT_ControlPointList::OpenWatchpointsDialog(void *parent) {
  return RunEditor(this, DLG_WATCHPOINTS, 0, 0, parent);
}

int CTRLPT_ControlPointList::SetDialogBreakpoint(void *parent, uint32_t address) {
  // Comes before RunEditor because the editor copies the list on construction and wouldn't see a
  // later change.
  GetBP(address);
  return RunEditor(this, DLG_BREAKPOINTS, 1, address, parent);
}

int CTRLPT_ControlPointList::SetDialogWatchpoint(void *parent, uint32_t address, uint32_t size, int access,
                                                 const char *text) {
  // Also ahead of the copying, so that the editor can open on the entry at this address; if none
  // is there it starts on the first.
  SetWatchPoint(address, size, access, text);
  return RunEditor(this, DLG_WATCHPOINTS, 1, address, parent);
}
