#include "debugger/base/ctrlpt.h"

#include <cstring>

#include "debugger/base/argreaders.h"
#include "debugger/base/cmdlog.h"
#include "debugger/base/context.h"
#include "debugger/base/dispatch.h"
#include "debugger/base/evaluator.h"
#include "debugger/base/target.h"
#include "debugger/base/targetctl.h"
#include "debugger/base/uiservice.h"

const int CTRLPT_IconResources[10] = {140, 139, 152, 0, 137, 144, 145, 146, 143, 141};

namespace {

constexpr const char *kDefaultAccessNames = "Read/Write|Read|Write";
constexpr size_t kNameMax = 1024;
constexpr int kPage = 0;

// Conditions and commands keep their scanners quiet: a failure is their answer, not a message.
void QuietErrors(tagSC_Reader *, const char *) {}

void StoreText(std::string &text, bool &hasText, const char *given) {
  hasText = given != nullptr;
  text = given ? given : "";
}

std::string Cut(const char *name, size_t limit) {
  std::string out = name ? name : "";
  if (out.size() > limit)
    out.resize(limit);
  return out;
}

// Ascending addresses: a new point goes after every stored point at a lower or equal address.
int AfterStored(void *stored, void *data) {
  return static_cast<CTRLPT_ControlPoint *>(data)->GetAddress() >=
         static_cast<CTRLPT_ControlPoint *>(stored)->GetAddress();
}

template <typename T> std::vector<T *> Snapshot(L_Desc *list) {
  std::vector<T *> out;
  if (!list)
    return out;
  for (L_Element *e = list->head.next; e != &list->head; e = e->next)
    out.push_back(static_cast<T *>(e->data));
  return out;
}

template <typename T> T *Covering(L_Desc *list, uint32_t address) {
  if (!list)
    return nullptr;
  for (L_Element *e = list->head.next; e != &list->head; e = e->next) {
    T *point = static_cast<T *>(e->data);
    if (point->Covers(address))
      return point;
  }
  return nullptr;
}

template <typename T> void Erase(L_Desc *list, T *point) {
  L_Remove(list, point);
  delete point;
}

void Record(const char *format, uint32_t address) {
  char text[64];
  std::snprintf(text, sizeof text, format, address);
  LogCmd(text);
}

} // namespace

CTRLPT_SymbolHooks &CTRLPT_Symbols() {
  static CTRLPT_SymbolHooks hooks;
  return hooks;
}

// ---- Commands and conditions ----

CTRLPT_Command::~CTRLPT_Command() {
  if (scanner_)
    SC_Close(scanner_);
}

CTRLPT_Command &CTRLPT_Command::operator=(const CTRLPT_Command &other) {
  if (this != &other) {
    text_ = other.text_;
    hasText_ = other.hasText_;
    disabled_ = other.disabled_;
  }
  return *this;
}

void CTRLPT_Command::SetCommString(const char *text) { StoreText(text_, hasText_, text); }

void CTRLPT_Command::ExecuteCommand() {
  if (!hasText_ || text_.empty())
    return;
  if (!scanner_)
    scanner_ = DSC_InitScanner(QuietErrors);
  std::string line = text_; // the command may change this point
  if (ExecuteCmdString(scanner_, line.c_str()))
    return;
  std::string message =
      "Current control point has a bad command :\n'" + line + "'\n\nDo you want to delete the command ?";
  if (WN_MessageBox(message.c_str(), "WARNING", MB_OKCANCEL | MB_ICONEXCLAMATION) == IDOK)
    SetCommString(nullptr);
}

CTRLPT_Condition::~CTRLPT_Condition() {
  if (scanner_)
    SC_Close(scanner_);
}

CTRLPT_Condition &CTRLPT_Condition::operator=(const CTRLPT_Condition &other) {
  if (this != &other) {
    told_ = told_ && text_ == other.text_;
    text_ = other.text_;
    hasText_ = other.hasText_;
    disabled_ = other.disabled_;
  }
  return *this;
}

void CTRLPT_Condition::SetCondString(const char *text) {
  StoreText(text_, hasText_, text);
  told_ = false;
}

tagSC_Scanner *CTRLPT_Condition::Scanner() {
  if (!scanner_)
    scanner_ = DSC_InitScanner(QuietErrors);
  return scanner_;
}

namespace {

// The first error of an evaluation whose errors are being kept, without its "Error: ".
std::string *gKeptError = nullptr;
void KeepError(tagSC_Reader *, const char *message) {
  if (!gKeptError || !gKeptError->empty() || !message)
    return;
  constexpr const char kPrefix[] = "Error: ";
  *gKeptError =
      std::strncmp(message, kPrefix, sizeof kPrefix - 1) == 0 ? message + sizeof kPrefix - 1 : message;
}

// Parses the whole text as one expression with the resolver; 1 with the value when it is one. With `why`,
// the first error goes there.
int ParseExpression(tagSC_Scanner *scanner, const char *text, EE_Resolver resolver, ExpVal &value,
                    std::string *why = nullptr) {
  if (!scanner)
    return 0;
  tagSC_Reader *reader = SC_StringReader(scanner, text);
  if (!reader)
    return 0;
  SC_ErrorHandler quiet = scanner->errorHandler;
  if (why) {
    scanner->errorHandler = KeepError;
    gKeptError = why;
  }
  // Its value may have 64 bits (a long long is true when any of them is set).
  EE_WideResults whole;
  reader->token = DSC_Scan(reader);
  int ok = EE_Expression(reader, value, resolver) && !reader->errorReported &&
           (reader->token == SC_EOL || reader->token == SC_EOF);
  if (ok == 0 && why && why->empty())
    *why = "it is no expression";
  scanner->errorHandler = quiet;
  gKeptError = nullptr;
  SC_CloseReader(reader);
  return ok;
}

} // namespace

int CTRLPT_Condition::UpdateCondition(const char *text, std::string *refusal) {
  if (!text || !*text) {
    SetCondString(nullptr);
    return 1;
  }
  // Only read: the program need not stand where the condition's names can be read. What its constants
  // make undefined (gl / 0) is refused all the same, since it would be at every hit.
  EE_SyntaxOnly check;
  ExpVal value{};
  std::string why;
  if (!ParseExpression(Scanner(), text, nullptr, value, &why)) {
    if (refusal)
      *refusal = check.ValueRefused() ? why : "";
    return 0;
  }
  SetCondString(text);
  return 1;
}

int CTRLPT_Condition::EvalCondition() {
  if (disabled_ || !hasText_ || text_.empty())
    return 1;
  ExpVal value{};
  std::string text = text_, why;
  if (!ParseExpression(Scanner(), text.c_str(), ResolveName, value, &why)) {
    // A name that cannot be read at this stop (one out of scope, or not live here) makes the condition
    // false; that is said once, not at every hit.
    return CountsAsFalse(text, why);
  }
  // A floating value is not integral, which the condition needs; C would take one that is not 0 as true.
  if (value.isFloat) {
    char shown[48];
    std::snprintf(shown, sizeof shown, "%.10g", value.dval);
    return CountsAsFalse(text, std::string("its value ") + shown +
                                   " is floating, and a condition needs an integer: compare it, as in (" +
                                   text + ") != 0");
  }
  return value.isWide ? value.wide != 0 : value.lval;
}

// A condition that cannot be taken as true is false; that is said once, not at every hit.
int CTRLPT_Condition::CountsAsFalse(const std::string &text, const std::string &why) {
  if (!told_)
    CL_Error("Error: the condition \"%s\" counts as false: %s\n", text.c_str(), why.c_str());
  told_ = true;
  return 0;
}

// ---- Points ----

CTRLPT_ControlPoint::CTRLPT_ControlPoint(uint32_t pOffset, uint32_t pSize, uint32_t sOffset, uint32_t sSize,
                                         uint32_t address, int32_t size, const char *pName, const char *mName,
                                         int disabled, const CTRLPT_Condition &condition,
                                         const CTRLPT_Command &command, uint32_t current, uint32_t interval)
    : pOffset_(pOffset), pSize_(pSize), sOffset_(sOffset), sSize_(sSize), address_(address),
      disabled_(disabled), condition_(condition), command_(command), current_(current), interval_(interval) {
  SetSize(size);
  SetpName(pName);
  SetmName(mName);
}

void CTRLPT_ControlPoint::SetpName(const char *name) { pName_ = Cut(name, kNameMax); }
void CTRLPT_ControlPoint::SetmName(const char *name) { mName_ = Cut(name, kNameMax); }

void CTRLPT_ControlPoint::SetCondition(const CTRLPT_Condition *condition) {
  if (!condition)
    return;
  if (condition->GetCondString())
    condition_.SetCondString(condition->GetCondString());
  condition_.SetDisabled(condition->GetDisabled());
}

void CTRLPT_ControlPoint::SetCommand(const CTRLPT_Command *command) {
  if (!command)
    return;
  if (command->GetCommString())
    command_.SetCommString(command->GetCommString());
  command_.SetDisabled(command->GetDisabled());
}

bool CTRLPT_ControlPoint::SamePlace(const CTRLPT_ControlPoint &o) const {
  return pOffset_ == o.pOffset_ && pSize_ == o.pSize_ && sOffset_ == o.sOffset_ && sSize_ == o.sSize_ &&
         address_ == o.address_ && pName_ == o.pName_ && mName_ == o.mName_;
}

// ---- The list ----

CTRLPT_ControlPointList::CTRLPT_ControlPointList() {
  arena_ = HEAP_Create(nullptr, 0, 0);
  breakpoints_ = L_Create(arena_);
  watchpoints_ = L_Create(arena_);
  accessNames_ = kDefaultAccessNames;
}

CTRLPT_ControlPointList::~CTRLPT_ControlPointList() {
  FreeAll(breakpoints_, false);
  FreeAll(watchpoints_, true);
  L_FreeList(&breakpoints_, nullptr);
  L_FreeList(&watchpoints_, nullptr);
  HEAP_Release(arena_);
}

void CTRLPT_ControlPointList::FreeAll(L_Desc *list, bool watch) {
  if (watch) {
    for (CTRLPT_WatchPoint *wp : Snapshot<CTRLPT_WatchPoint>(list))
      Erase(list, wp);
  } else {
    for (CTRLPT_BreakPoint *bp : Snapshot<CTRLPT_BreakPoint>(list))
      Erase(list, bp);
  }
}

void CTRLPT_ControlPointList::Init_TargetInterface() {
  accessNames_ = kDefaultAccessNames;
  Target *target = GetTheTarget();
  const char *names = nullptr;
  if (target && target->GetTargetInfo(TI_WATCH_KINDS, &names) && names)
    accessNames_ = names;
}

const char *CTRLPT_ControlPointList::CPTypeName(int i) {
  if (i < 0)
    return nullptr;
  size_t start = 0;
  for (int n = 0; n < i; ++n) {
    size_t bar = accessNames_.find('|', start);
    if (bar == std::string::npos)
      return nullptr;
    start = bar + 1;
  }
  size_t end = accessNames_.find('|', start);
  typeName_ = accessNames_.substr(start, end == std::string::npos ? std::string::npos : end - start);
  if (typeName_.size() > 31)
    typeName_.resize(31);
  return typeName_.c_str();
}

int CTRLPT_ControlPointList::CPValue(const char *name) {
  if (!name)
    return -1;
  for (int i = 0; const char *entry = CPTypeName(i); ++i)
    if (std::strcmp(entry, name) == 0)
      return i;
  return -1;
}

std::vector<CTRLPT_BreakPoint *> CTRLPT_ControlPointList::Breakpoints() const {
  return Snapshot<CTRLPT_BreakPoint>(breakpoints_);
}
std::vector<CTRLPT_WatchPoint *> CTRLPT_ControlPointList::Watchpoints() const {
  return Snapshot<CTRLPT_WatchPoint>(watchpoints_);
}

int CTRLPT_ControlPointList::UpdateControlPoints() {
  if (!GetTheContext())
    return 0;
  TC_ControlPointsChanged();
  UpdateComponents(EV_CONTROLPOINTS_CHANGED, nullptr);
  return 1;
}

CTRLPT_BreakPoint *CTRLPT_ControlPointList::FindBP(uint32_t address) const {
  return Covering<CTRLPT_BreakPoint>(breakpoints_, address);
}

CTRLPT_BreakPoint *CTRLPT_ControlPointList::GetBP(uint32_t address) {
  if (CTRLPT_BreakPoint *bp = FindBP(address))
    return bp;
  std::string module, procedure;
  uint32_t start = 0, size = 0;
  uint32_t pOffset = address, pSize = 0;
  auto &symbols = CTRLPT_Symbols();
  // The names are kept whole: the breakpoint file names the point by them, and a name cut short names
  // another module, or none (sdcc names a unit by the path it compiled).
  if (symbols.procedureAt && symbols.procedureAt(address, module, procedure, start, size)) {
    pOffset = address - start;
    pSize = size;
  } else {
    module.clear();
    procedure.clear();
  }
  CTRLPT_BreakPoint bp(BP_PERMANENT, pOffset, pSize, 0, 0, address, 1, procedure.c_str(), module.c_str(), 0,
                       CTRLPT_Condition(), CTRLPT_Command(), 1, 1);
  // Without a procedure nothing but the code there can tell the next LOAD whether the point still stands
  // on the code it was set on.
  if (pSize == 0)
    bp.SetCode(TC_CodeAt(address));
  InsertBreakpoint(&bp);
  return FindBP(address);
}

int CTRLPT_ControlPointList::IsBreakPoint(uint32_t address, int *kind) {
  CTRLPT_BreakPoint *bp = FindBP(address);
  if (!bp)
    return 0;
  if (kind)
    *kind = bp->GetKind();
  return 1;
}

int CTRLPT_ControlPointList::IsBreakPoint(uint32_t address, int *kind, int &icon) {
  icon = -1;
  CTRLPT_BreakPoint *bp = FindBP(address);
  if (!bp)
    return 0;
  if (kind)
    *kind = bp->GetKind();
  const char *cond = bp->GetCondition().GetCondString();
  bool hasCondition = cond && *cond;
  bool disabled = bp->GetDisableControlPoint() == 1;
  int k = bp->GetKind();
  if (k != BP_TEMPORARY && k != BP_PERMANENT)
    return 1;
  if (hasCondition)
    icon = disabled ? 5 : 2;
  else if (k == BP_TEMPORARY)
    icon = disabled ? 7 : 0;
  else if (bp->GetInterval() < 2)
    icon = disabled ? 6 : 1;
  else
    icon = disabled ? 8 : 4;
  return 1;
}

int CTRLPT_ControlPointList::GetIcon(int i) { return i >= 0 && i <= 9 ? CTRLPT_IconResources[i] : 0; }

void CTRLPT_ControlPointList::SetPermanentBreakpoint(uint32_t address) {
  CTRLPT_BreakPoint *bp = GetBP(address);
  Record("bs 0x%x P", address);
  if (!bp)
    return;
  bp->SetReplayed(false); // the user's own now
  bp->SetKind(BP_PERMANENT);
  // A temporary point has interval 0; kept so, it would still be deleted when it fires.
  if (bp->GetInterval() < 1)
    bp->SetInterval(1);
  if (bp->GetCurrent() < 1)
    bp->SetCurrent(1);
}

void CTRLPT_ControlPointList::SetTemporaryBreakpoint(uint32_t address, int record) {
  CTRLPT_BreakPoint *bp = GetBP(address);
  if (record)
    Record("bs 0x%x T", address);
  if (!bp)
    return;
  bp->SetKind(BP_TEMPORARY);
  bp->SetInterval(0);
}

void CTRLPT_ControlPointList::DeleteOneBreakpoint(uint32_t address, int record) {
  if (CTRLPT_BreakPoint *bp = FindBP(address))
    Erase(breakpoints_, bp);
  if (record)
    Record("bc 0x%x", address);
}

void CTRLPT_ControlPointList::DeleteAllBreakpoints() { FreeAll(breakpoints_, false); }

void CTRLPT_ControlPointList::DeleteListBreakpoints() {
  FreeAll(breakpoints_, false);
  L_FreeList(&breakpoints_, nullptr);
  breakpoints_ = L_Create(arena_);
}

void CTRLPT_ControlPointList::InsertBreakpoint(const CTRLPT_BreakPoint *bp) {
  if (!bp)
    return;
  auto *copy = new CTRLPT_BreakPoint(*bp);
  copy->selection = 0;
  L_InsertData(breakpoints_, L_ORDERED, AfterStored, copy);
}

int CTRLPT_ControlPointList::DeleteBreakpoint(const CTRLPT_BreakPoint &bp) {
  for (CTRLPT_BreakPoint *stored : Breakpoints())
    if (*stored == bp) {
      Erase(breakpoints_, stored);
      return 1;
    }
  return 0;
}

CTRLPT_WatchPoint *CTRLPT_ControlPointList::FindWP(uint32_t address) const {
  return Covering<CTRLPT_WatchPoint>(watchpoints_, address);
}

CTRLPT_WatchPoint *CTRLPT_ControlPointList::GetWP(uint32_t address, uint32_t size, int access, const char *) {
  if (CTRLPT_WatchPoint *wp = FindWP(address))
    return wp;
  auto &symbols = CTRLPT_Symbols();
  if (!symbols.loaded || !symbols.loaded())
    return nullptr;
  std::string name, module;
  uint32_t start = 0, varSize = 0;
  if (!symbols.variableAt || !symbols.variableAt(address, name, module, start, varSize) || start != address ||
      varSize != size || name.empty()) {
    name = module = "---";
  }
  name = Cut(name.c_str(), 128);
  CTRLPT_WatchPoint wp(access, 0, 0, 0, 0, address, size ? static_cast<int32_t>(size) : 1, name.c_str(),
                       module.c_str(), 0, CTRLPT_Condition(), CTRLPT_Command(), 1, 1);
  InsertWatchpoint(&wp);
  return FindWP(address);
}

CTRLPT_WatchPoint *CTRLPT_ControlPointList::SetWatchPoint(uint32_t address, uint32_t size, int access,
                                                          const char *text) {
  CTRLPT_WatchPoint *wp = GetWP(address, size, access, text);
  Target *target = GetTheTarget();
  uint32_t count = 0, interval = 0;
  if (wp && target && !target->GetWatchpoint(address, kPage, &count, &interval)) {
    wp->SetCurrent(1);
    wp->SetInterval(1);
  }
  return wp;
}

int CTRLPT_ControlPointList::IsWatchPoint(uint32_t address, int *access, int *disabled) {
  CTRLPT_WatchPoint *wp = FindWP(address);
  if (!wp)
    return 0;
  if (access)
    *access = wp->GetCPType();
  if (disabled)
    *disabled = wp->GetDisableControlPoint();
  return 1;
}

int CTRLPT_ControlPointList::IntersectWatchpoint(uint32_t from, uint32_t to, int *access, int *disabled) {
  for (CTRLPT_WatchPoint *wp : Watchpoints()) {
    uint32_t s = wp->GetAddress(), n = static_cast<uint32_t>(wp->GetSize());
    // Either end of the range inside the watchpoint, or the watchpoint wholly inside the range.
    if ((s <= from && from < s + n) || (s < to && to <= s + n) || (from <= s && s < to))
      return IsWatchPoint(s, access, disabled);
  }
  return 0;
}

int CTRLPT_ControlPointList::IntersectWatchpoint(uint32_t address, int *access, int *disabled) {
  for (CTRLPT_WatchPoint *wp : Watchpoints()) {
    uint32_t s = wp->GetAddress(), n = static_cast<uint32_t>(wp->GetSize());
    if (s <= address && address < s + n)
      return IsWatchPoint(s, access, disabled);
  }
  return 0;
}

void CTRLPT_ControlPointList::DeleteOneWatchpoint(uint32_t address) {
  if (CTRLPT_WatchPoint *wp = FindWP(address))
    Erase(watchpoints_, wp);
}

void CTRLPT_ControlPointList::DeleteSetWatchpoints(uint32_t from, uint32_t to) {
  for (CTRLPT_WatchPoint *wp : Watchpoints()) {
    uint32_t s = wp->GetAddress(), e = s + static_cast<uint32_t>(wp->GetSize()) - 1;
    if ((s <= from && from <= e) || (s <= to && to < e) || (s >= from && s < to) || (s >= from && to == 0))
      Erase(watchpoints_, wp);
  }
}

void CTRLPT_ControlPointList::DeleteListWatchpoints() { FreeAll(watchpoints_, true); }

void CTRLPT_ControlPointList::InsertWatchpoint(const CTRLPT_WatchPoint *wp) {
  if (!wp)
    return;
  auto *copy = new CTRLPT_WatchPoint(*wp);
  copy->selection = 0;
  L_InsertData(watchpoints_, L_ORDERED, AfterStored, copy);
}

int CTRLPT_ControlPointList::DeleteWatchpoint(const CTRLPT_WatchPoint &wp) {
  for (CTRLPT_WatchPoint *stored : Watchpoints())
    if (*stored == wp) {
      Erase(watchpoints_, stored);
      return 1;
    }
  return 0;
}

// ---- The target ----

int CTRLPT_ControlPointList::WriteEnabledBreakpointsIntoTarget() {
  Target *target = GetTheTarget();
  if (!target)
    return 0;
  for (CTRLPT_BreakPoint *bp : Breakpoints()) {
    if (bp->GetDisableControlPoint())
      continue;
    // A break opcode past an instruction's first byte changes that instruction instead of stopping there,
    // whichever way the point came into the list.
    if (std::string why = TC_InsideInstructionText(bp->GetAddress()); !why.empty()) {
      CL_Error("Error: %s\n", why.c_str());
      return 0;
    }
    int ok = bp->IsTemporary()
                 ? target->SetBreakpoint(bp->GetAddress(), kPage, 1, 0)
                 : target->SetBreakpoint(bp->GetAddress(), kPage, bp->GetCurrent(), bp->GetInterval());
    if (!ok)
      return 0;
  }
  return 1;
}

int CTRLPT_ControlPointList::WriteEnabledWatchpointsIntoTarget() {
  Target *target = GetTheTarget();
  if (!target)
    return 0;
  for (CTRLPT_WatchPoint *wp : Watchpoints()) {
    if (wp->GetDisableControlPoint())
      continue;
    if (!target->SetWatchpoint(wp->GetAddress(), kPage, static_cast<uint32_t>(wp->GetSize()),
                               wp->GetCurrent(), wp->GetInterval(), wp->GetCPType(), wp->GetpName()))
      return 0;
  }
  return 1;
}

int CTRLPT_ControlPointList::EnabledBreakpoints() const {
  int count = 0;
  for (CTRLPT_BreakPoint *bp : Breakpoints())
    count += bp->GetDisableControlPoint() ? 0 : 1;
  return count;
}

// A target that counts hits itself hands its counts back; then the point leaves the target. A temporary
// breakpoint is in the target as a stand-in that stops at every hit: its counters are the point's own.
int CTRLPT_ControlPointList::ClearAllBreakpointsOfTarget() {
  Target *target = GetTheTarget();
  if (!target)
    return 0;
  for (CTRLPT_BreakPoint *bp : Breakpoints()) {
    if (bp->GetDisableControlPoint())
      continue;
    if (!bp->IsTemporary()) {
      uint32_t current = bp->GetCurrent(), interval = bp->GetInterval();
      target->GetBreakpoint(bp->GetAddress(), kPage, &current, &interval);
      bp->SetCurrent(current);
      bp->SetInterval(interval);
    }
    target->ClearBreakpoint(bp->GetAddress(), kPage);
  }
  // Nor does anything else stay there: a point deleted or disabled while the program ran would otherwise
  // stop every later run where the list shows none.
  target->ClearAllBreakpoints();
  return 1;
}

int CTRLPT_ControlPointList::ClearAllWatchpointsOfTarget() {
  Target *target = GetTheTarget();
  if (!target)
    return 0;
  for (CTRLPT_WatchPoint *wp : Watchpoints()) {
    if (wp->GetDisableControlPoint())
      continue;
    uint32_t current = wp->GetCurrent(), interval = wp->GetInterval();
    target->GetWatchpoint(wp->GetAddress(), kPage, &current, &interval);
    wp->SetCurrent(current);
    wp->SetInterval(interval);
    target->ClearWatchpoint(wp->GetAddress(), kPage);
  }
  return 1;
}

namespace {

// The condition of a point that fired: a condition with a text that is enabled must hold.
bool ConditionHolds(CTRLPT_ControlPoint &point) {
  CTRLPT_Condition &condition = point.GetCondition();
  const char *text = condition.GetCondString();
  return !(text && *text && !condition.GetDisabled() && !condition.EvalCondition());
}

// Runs a copy of the point's command, since the command may change the list; a command that the user chose
// to delete is deleted from the point when it still exists.
template <typename Find> void RunCommand(const CTRLPT_Command &command, Find find) {
  if (command.GetDisabled() || !command.GetCommString())
    return;
  CTRLPT_Command copy(command);
  copy.ExecuteCommand();
  if (!copy.GetCommString())
    if (CTRLPT_ControlPoint *still = find())
      still->GetCommand().SetCommString(nullptr);
}

// One hit on the point's own counter: the counter after it. A counter of 0 counts as 1, so that it fires
// now instead of wrapping round.
uint32_t CountDown(CTRLPT_ControlPoint &point) {
  uint32_t current = point.GetCurrent();
  current = current == 0 ? 0 : current - 1;
  point.SetCurrent(current);
  return current;
}

} // namespace

int CTRLPT_ControlPointList::ExecuteCPT(CTRLPT_ControlPoint &point) {
  if (!ConditionHolds(point))
    return 0;
  if (!point.GetCommand().GetDisabled())
    point.GetCommand().ExecuteCommand();
  return 1;
}

// The order at a halt: enabled, counters, condition, command. A false condition after the counter ran out
// still resets the counter of a permanent point.
int CTRLPT_ControlPointList::HaltAtBreakpoint(uint32_t address) {
  CTRLPT_BreakPoint *bp = FindBP(address);
  if (!bp || bp->GetDisableControlPoint())
    return 1;
  if (bp->IsTemporary())
    return HaltAtTemporary(bp, address);
  uint32_t current = 0xFFFFFFFF, interval = 0xFFFFFFFF;
  Target *target = GetTheTarget();
  if (target)
    target->GetBreakpoint(address, kPage, &current, &interval);
  // A target without counters of its own leaves the values negative; one with counters has counted.
  uint32_t left = static_cast<int32_t>(current) < 0 ? CountDown(*bp) : 0;
  if (left != 0)
    return 0;
  bool holds = ConditionHolds(*bp);
  CTRLPT_Command command(bp->GetCommand());
  bp->SetCurrent(bp->GetInterval());
  if (holds)
    RunCommand(command, [&] { return FindBP(address); });
  return holds ? 1 : 0;
}

int CTRLPT_ControlPointList::HaltAtStandIn(CTRLPT_BreakPoint &bp) {
  if (bp.GetDisableControlPoint())
    return 0;
  bool counted = CountDown(bp) == 0;
  bool holds = counted && ConditionHolds(bp);
  if (!bp.IsTemporary() && counted)
    bp.SetCurrent(bp.GetInterval());
  else if (bp.IsTemporary() && !holds && bp.GetCurrent() == 0)
    bp.SetCurrent(1); // as at the point's own hits: once counted down, each further hit asks the condition
  if (holds)
    RunCommand(bp.GetCommand(), [&] { return &bp; });
  return holds ? 1 : 0;
}

// The target stops at every hit of a temporary point and forgets it there, so the point counts its hits
// itself. It fires, and is deleted, at the hit where its counter has run out and its condition holds: a
// temporary point with a condition is there to stop once where the condition holds, not to vanish at the
// first hit where it does not. Until then every hit runs on, with the point back in the target.
int CTRLPT_ControlPointList::HaltAtTemporary(CTRLPT_BreakPoint *bp, uint32_t address) {
  Target *target = GetTheTarget();
  if (CountDown(*bp) != 0 || !ConditionHolds(*bp)) {
    if (bp->GetCurrent() == 0)
      bp->SetCurrent(1); // the count is done: each further hit asks the condition
    if (target)
      target->SetBreakpoint(bp->GetAddress(), kPage, 1, 0);
    return 0;
  }
  CTRLPT_Command command(bp->GetCommand());
  Erase(breakpoints_, bp);
  if (target)
    target->ClearBreakpoint(address, kPage);
  RunCommand(command, [&] { return FindBP(address); });
  return 1;
}

int CTRLPT_ControlPointList::HaltAtWatchpoint(uint32_t address) {
  CTRLPT_WatchPoint *wp = FindWP(address);
  if (!wp || wp->GetDisableControlPoint())
    return 1;
  if (CountDown(*wp) != 0)
    return 0;
  bool holds = ConditionHolds(*wp);
  CTRLPT_Command command(wp->GetCommand());
  uint32_t start = wp->GetAddress();
  if (wp->GetInterval() == 0 && !holds) {
    // As a temporary breakpoint: it stays until an access where its condition holds.
    wp->SetCurrent(1);
    return 0;
  }
  if (wp->GetInterval() == 0) {
    Erase(watchpoints_, wp);
    if (Target *target = GetTheTarget())
      target->ClearWatchpoint(address, kPage);
  } else {
    wp->SetCurrent(wp->GetInterval());
  }
  if (holds)
    RunCommand(command, [&] { return FindWP(start); });
  return holds ? 1 : 0;
}
