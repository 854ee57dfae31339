#include "debugger/windows/data/data.h"

#include <QSplitter>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <initializer_list>

#include "debugger/base/argreaders.h"
#include "debugger/base/cmdlog.h"
#include "debugger/base/cpu.h"
#include "debugger/base/dispatch.h"
#include "debugger/base/evaluator.h"
#include "debugger/base/layoutlines.h"
#include "debugger/base/scanner.h"
#include "debugger/base/symbols.h"
#include "debugger/base/target.h"

namespace {

const char *const kModeNames[] = {"Auto", "Periodic", "Locked", "Frozen"};
const char *const kFormatNames[] = {"", "Symb", "Hex", "Oct", "Bin", "Dec", "UDec"};
const char *const kScopeNames[] = {"Global", "Local", "User"};

bool TargetPC(uint32_t &pc) {
  Target *target = GetTheTarget();
  return target && target->GetPC(&pc);
}

} // namespace

// ---- CDatawinDoc ----

CDatawinDoc::CDatawinDoc() {
  Push()->model = std::make_unique<DataModel>();
  lastRefreshMs = Now();
}

int64_t CDatawinDoc::Now() const {
  return clock ? clock()
               : std::chrono::duration_cast<std::chrono::milliseconds>(
                     std::chrono::steady_clock::now().time_since_epoch())
                     .count();
}

void CDatawinDoc::RefreshMarks() {
  DataModel *data = Data();
  if (!data)
    return;
  static const uint32_t formats[] = {0,           ID_DATA_SYMBOLIC, ID_DATA_HEX, ID_DATA_OCT,
                                     ID_DATA_BIN, ID_DATA_DEC,      ID_DATA_UDEC};
  static const uint32_t modes[] = {ID_DATA_AUTOMATIC, ID_DATA_PERIODICAL, ID_DATA_LOCKED, ID_DATA_FROZEN};
  for (int f = 1; f <= 6; ++f)
    CheckMenu(menu_, formats[f], data->format == f);
  for (int m = 0; m < 4; ++m)
    CheckMenu(menu_, modes[m], data->mode == m);
  const uint32_t scopes[] = {ID_DATA_GLOBAL, ID_DATA_LOCAL, ID_DATA_USER};
  for (int scope = 0; scope < 3; ++scope) {
    CheckMenu(menu_, scopes[scope], data->scope == scope);
    // A scope is chosen only in automatic mode.
    if (menu_)
      menu_->Enable(scopes[scope], data->mode == DM_AUTOMATIC);
  }
  if (headLine) {
    headLine->SetFieldText(1, data->shownName.c_str(), 0);
    headLine->SetFieldText(2, kModeNames[data->mode & 3], 1);
    headLine->SetFieldText(3, kFormatNames[data->format >= 1 && data->format <= 6 ? data->format : 1], 1);
    headLine->SetFieldText(4, kScopeNames[data->scope >= 0 && data->scope <= 2 ? data->scope : 0], 1);
  }
}

void CDatawinDoc::SetFormat(int format) {
  Data()->SetFormat(format);
  RefreshMarks();
  if (view)
    view->OnUpdate(0);
}

void CDatawinDoc::SetMode(int mode) {
  Data()->mode = mode;
  RefreshMarks();
}

void CDatawinDoc::SetScope(int scope) {
  DataModel *data = Data();
  if (data->mode != DM_AUTOMATIC)
    return;
  if (data->scope != scope) {
    data->scope = scope;
    if (symbols_) {
      // Choose again the way the list was chosen last.
      if (scope == DS_GLOBAL)
        shownByAddress ? ShowByAddress(address) : ShowByName(name.c_str(), 0);
      else if (scope == DS_LOCAL)
        shownByAddress || !shownByFrame ? ShowByAddress(address) : ShowByName("", 1);
      else
        shownByAddress ? ShowByAddress(address) : ShowByName(name.c_str(), 2);
    }
  }
  RefreshMarks();
  if (view)
    view->OnUpdate(0);
}

namespace {

void LogDoc(Component *component, const std::string &text) {
  LogCmd((std::string(component ? component->Name() : "Data") + text).c_str());
}

} // namespace

bool CDatawinDoc::ZoomIn(DataLine *line, bool log) {
  DataModel *outer = Data();
  if (!line || (line->kind != DK_STRUCTURED && line->kind != DK_STRING) || !line->item)
    return false;
  outer->Deselect();
  Address at{};
  line->item->GetAddress(&at);
  auto inner = std::make_unique<DataModel>();
  inner->scope = outer->scope;
  inner->mode = outer->mode;
  inner->target = outer->target;
  inner->symbols = outer->symbols;
  inner->Build(*line->item, 0);
  Push()->model = std::move(inner);
  RefreshMarks();
  if (view)
    view->OnUpdate(0);
  if (log)
    LogDoc(component_, "<zoom " + std::to_string(int32_t(at.address)) + " in");
  return true;
}

bool CDatawinDoc::ZoomOut(bool log) {
  bool popped = Pop();
  RefreshMarks();
  if (view)
    view->OnUpdate(0);
  if (log)
    LogDoc(component_, "<zoom out");
  return popped;
}

void CDatawinDoc::LeaveZoomLevels() {
  int mode = Data()->mode;
  if (mode == DM_LOCKED || mode == DM_FROZEN || mode == DM_PERIODICAL)
    return;
  bool popped = false;
  while (Pop())
    popped = true;
  if (popped && view)
    view->OnUpdate(0);
}

void CDatawinDoc::SetRefreshPeriod(int milliseconds, bool log) {
  refreshMs = milliseconds;
  if (log)
    LogDoc(component_, "<updaterate " + std::to_string(milliseconds / 100));
}

int CDatawinDoc::ShowByAddress(uint32_t at) {
  if (!symbols_)
    symbols_ = GetTheSymbolTable();
  address = at;
  shownByAddress = true, shownByFrame = false;
  DataModel *data = Data();
  data->target = GetTheTarget();
  int changed = data->ShowByAddress(symbols_, at);
  if (changed) {
    RefreshMarks();
    if (view)
      view->OnUpdate(0);
  }
  return changed;
}

int CDatawinDoc::ShowByName(const char *shown, int flag) {
  if (!symbols_)
    symbols_ = GetTheSymbolTable();
  name = std::string(shown ? shown : "").substr(0, 127);
  procedureFlag = flag;
  shownByAddress = false, shownByFrame = false;
  DataModel *data = Data();
  data->target = GetTheTarget();
  int changed = data->ShowByName(symbols_, name.c_str(), flag);
  if (changed) {
    RefreshMarks();
    if (view)
      view->OnUpdate(0);
  }
  return changed;
}

int CDatawinDoc::ShowByFrame(int frameLevel) {
  if (!symbols_)
    symbols_ = GetTheSymbolTable();
  level = frameLevel;
  shownByAddress = false, shownByFrame = true;
  name.clear();
  DataModel *data = Data();
  data->target = GetTheTarget();
  int changed = data->ShowByFrame(symbols_, data->target, frameLevel);
  if (changed) {
    RefreshMarks();
    if (view)
      view->OnUpdate(0);
  }
  return changed;
}

void CDatawinDoc::RefreshValues() {
  DataModel *data = Data();
  if (data->mode == DM_FROZEN)
    return;
  bool any = data->RefreshAll();
  if (any && view)
    view->OnUpdate(0);
}

int CDatawinDoc::ToggleFold(int row) {
  DataModel *data = Data();
  if (!data || !(symbols_ ? symbols_ : GetTheSymbolTable()))
    return 0;
  return data->ToggleExpand(symbols_ ? symbols_ : GetTheSymbolTable(), row);
}

void CDatawinDoc::Tick() {
  if (Data()->mode != DM_PERIODICAL)
    return;
  int64_t now = Now();
  if (now - lastRefreshMs < refreshMs)
    return;
  lastRefreshMs = now;
  RefreshValues();
}

void CDatawinDoc::Reset() {
  if (Data()->mode != DM_AUTOMATIC)
    SetMode(DM_AUTOMATIC);
  LeaveZoomLevels();
  Data()->Clear();
  Data()->EmptyShownName();
  symbols_ = nullptr;
  address = 0;
  RefreshMarks();
}

bool CDatawinDoc::OnCommand(uint32_t id) {
  static const struct {
    uint32_t id;
    int format, scope, mode;
    const char *record;
  } kItems[] = {
      {ID_DATA_SYMBOLIC, DF_SYMBOLIC, -1, -1, "attributes format symb"},
      {ID_DATA_HEX, DF_HEX, -1, -1, "attributes format hex"},
      {ID_DATA_OCT, DF_OCT, -1, -1, "attributes format oct"},
      {ID_DATA_BIN, DF_BIN, -1, -1, "attributes format bin"},
      {ID_DATA_DEC, DF_SIGNED, -1, -1, "attributes format signed"},
      {ID_DATA_UDEC, DF_UNSIGNED, -1, -1, "attributes format unsigned"},
      {ID_DATA_GLOBAL, -1, DS_GLOBAL, -1, "attributes scope global"},
      {ID_DATA_LOCAL, -1, DS_LOCAL, -1, "attributes scope local"},
      {ID_DATA_AUTOMATIC, -1, -1, DM_AUTOMATIC, "attributes mode automatic"},
      {ID_DATA_PERIODICAL, -1, -1, DM_PERIODICAL, "attributes mode periodical"},
      {ID_DATA_LOCKED, -1, -1, DM_LOCKED, "attributes mode locked"},
      {ID_DATA_FROZEN, -1, -1, DM_FROZEN, "attributes mode frozen"},
  };
  const char *name = component_ ? component_->Name() : "Data";
  if (id == ID_DATA_ZOOM_OUT) {
    ZoomOut(true);
    return true;
  }
  if (id == ID_DATA_ZOOM_IN) {
    DataModel *data = Data();
    // The selected line, also when it lies out of view.
    if (data->Selected() && data->Selected()->selected)
      ZoomIn(static_cast<DataLine *>(data->Selected()), true);
    return true;
  }
  for (const auto &item : kItems) {
    if (item.id != id)
      continue;
    if (id == ID_DATA_PERIODICAL && view)
      view->RateDialog(); // OK or Cancel, the mode becomes periodical
    if (item.format >= 0)
      SetFormat(item.format);
    else if (item.scope >= 0)
      SetScope(item.scope);
    else
      SetMode(item.mode);
    LogCmd((std::string(name) + " < " + item.record).c_str());
    return true;
  }
  return false;
}

// ---- DataComponent ----

namespace {

DataComponent *Self(Component *c) { return static_cast<DataComponent *>(c); }

bool AtEnd(tagSC_Reader *r) { return r->token == SC_EOL || r->token == SC_EOF; }

bool Fail(tagSC_Reader *r, const char *message) {
  if (!r->errorReported)
    SC_ReportError(r, message);
  return false;
}

// The end of the line, else the reader's "Syntax error"; the command's own message follows it, which the
// reader does not show (a line shows its first error only).
bool EndCheck(tagSC_Reader *r, const char *message) {
  if (DSC_EndReached(r))
    return true;
  return Fail(r, message);
}

void Request(Component *c, int request, Argument &arg) {
  if (CDatawinView *view = Self(c)->View())
    view->ExecuteRequest(request, &arg, 0);
  else
    c->Execute(request, &arg);
}

// The token after the keyword is current on entry.
bool DoSmod(Component *c, tagSC_Reader *r, bool end) {
  std::string name;
  if (!WC_ReadModuleName(r, name))
    return false;
  SymbolTable *table = GetTheSymbolTable();
  ItemInfo module;
  if (!table->GetModule(name.c_str(), &module))
    return Fail(r, "Error: this is not a module of the application currently loaded");
  if (end && !EndCheck(r, "Error: not allowed end of line"))
    return false;
  Argument arg;
  arg.text = name.c_str();
  Request(c, REQ_SMOD, arg);
  return true;
}

bool DoUpdateRate(Component *c, tagSC_Reader *r, bool end) {
  ExpVal value{};
  if (!DSC_Expression(r, value, 0, QualIdentEval))
    return Fail(r, "Error: rate is expected for UPDATERATE.");
  if (value.lval < 1 || value.lval > 600)
    return Fail(r, "Error: update rate must be between 1 and 600 tenths of second");
  if (end && !EndCheck(r, "Error:not allowed end of line"))
    return false;
  if (CDatawinDoc *doc = Self(c)->Doc())
    doc->SetRefreshPeriod(value.lval * 100, false);
  return true;
}

int CmdVer(Component *, tagSC_Reader *) {
  DisplayVersionInfo("Data", kDataVersion);
  return 1;
}

int CmdSmod(Component *c, tagSC_Reader *r) {
  if (!c)
    return 1;
  r->token = DSC_Scan(r);
  return DoSmod(c, r, true);
}

int CmdZoom(Component *c, tagSC_Reader *r) {
  if (!c)
    return 1;
  CDatawinDoc *doc = Self(c)->Doc();
  r->token = DSC_Scan(r);
  if (r->token == SC_IDENT) {
    char out[] = "out";
    if (DSC_WhichSelection(r, out) < 0)
      return 0;
    r->token = DSC_Scan(r);
    if (!EndCheck(r, "Error: not allowed end of line"))
      return 0;
    if (doc)
      doc->ZoomOut(false);
    return 1;
  }
  ExpVal address{};
  if (!DSC_Expression(r, address, 1, QualIdentEval))
    return 0;
  std::string word = r->token == SC_IDENT ? r->text : "";
  for (char &ch : word)
    ch = char(std::tolower(static_cast<unsigned char>(ch)));
  if (word != "in" && word != "out")
    return Fail(r, "Error: 'in' or 'out' expected");
  int which = word == "out" ? 1 : 0;
  r->token = DSC_Scan(r);
  if (!EndCheck(r, "Error: not allowed end of line"))
    return 0;
  if (!doc)
    return 1;
  if (which == 1) {
    doc->ZoomOut(false);
  } else if (doc->Data()->FindLineByAddress(uint32_t(address.lval))) {
    doc->ZoomIn(static_cast<DataLine *>(doc->Data()->Current()), false);
  }
  return 1;
}

int CmdUpdateRate(Component *c, tagSC_Reader *r) {
  if (!c)
    return 1;
  r->token = DSC_Scan(r);
  return DoUpdateRate(c, r, true);
}

// One word of the list after the keyword; its index, or -1 after the error.
int ReadWord(tagSC_Reader *r, const char *list, const char *missing) {
  r->token = DSC_Scan(r);
  if (r->token != SC_IDENT) {
    Fail(r, missing);
    return -1;
  }
  std::string words = list;
  int which = DSC_WhichSelection(r, words.data());
  if (which >= 0)
    r->token = DSC_Scan(r);
  return which;
}

int CmdAttributes(Component *c, tagSC_Reader *r) {
  if (!c)
    return 1;
  CDatawinDoc *doc = Self(c)->Doc();
  bool failed = false;
  for (;;) {
    r->token = DSC_Scan(r);
    if (r->token != SC_IDENT || failed)
      break;
    char keywords[] = "FORMAT|MODE|SMOD|UPDATERATE|SCOPE";
    int which = DSC_WhichSelection(r, keywords);
    int value = -1;
    switch (which) {
    case 0:
      value = ReadWord(r, "symb|hex|oct|bin|signed|unsigned",
                       "Error: symb or hex or oct or bin or signed or unsigned is expected for FORMAT.");
      if (value >= 0 && doc)
        doc->SetFormat(value + 1);
      break;
    case 1:
      value = ReadWord(r, "automatic|periodical|locked|frozen",
                       "Error: automatic or periodical or locked or frozen is expected for MODE.");
      if (value >= 0 && doc)
        doc->SetMode(value);
      break;
    case 2:
      r->token = DSC_Scan(r);
      value = DoSmod(c, r, false) ? 0 : -1;
      break;
    case 3:
      r->token = DSC_Scan(r);
      value = DoUpdateRate(c, r, false) ? 0 : -1;
      break;
    case 4:
      value = ReadWord(r, "GLOBAL|LOCAL|USER", "Error: global or local or user is expected for SCOPE.");
      if (value >= 0 && doc)
        doc->SetScope(value);
      break;
    default:
      Fail(r, "Error: unknown command; FORMAT or SCOPE or MODE or SMOD or UPDATERATE expected.");
      return 0;
    }
    if (value < 0)
      return 0;
    if (r->token == SC_COMMA)
      continue;
    if (DSC_EndReached(r))
      return 1;
    Fail(r, "Error: missing comma or unknown command after FORMAT or SCOPE or MODE or SPROC or SMOD or "
            "UPDATERATE.");
    return 0;
  }
  if (DSC_EndReached(r))
    return 1;
  if (!failed)
    Fail(r, "Error: unknown command in the list of available commands for ATTRIBUTES.");
  return 0;
}

// SPROC level: the items of a call frame. Not listed by HELP; it is the recorded form of a call-chain level
// dropped onto the window.
int CmdSproc(Component *c, tagSC_Reader *r) {
  if (!c)
    return 1;
  r->token = DSC_Scan(r);
  if (!GetTheTarget())
    return Fail(r, "Error: SPROC cannot be executed because no Target is set");
  if (!GetTheCpu())
    return Fail(r, "Error: SPROC cannot be executed because no CPU is loaded");
  ExpVal level{};
  if (!DSC_Expression(r, level, 0, QualIdentEval))
    return Fail(r, "Error: procedure number or constant expression is expected for SPROC");
  SymbolTable *table = GetTheSymbolTable();
  if (level.lval < 0 || !table || !table->GetCallFrame(level.lval))
    return Fail(r, "Error: SPROC cannot be executed because procedure stack level does not exist");
  if (!EndCheck(r, "Error: not allowed end of line for SPROC."))
    return 0;
  Argument arg;
  arg.first = level.lval;
  Request(c, REQ_SPROC, arg);
  return 1;
}

int CmdHelp(Component *c, tagSC_Reader *r);

const Disp_CmdTableH kCommands[] = {
    {"VER", CmdVer, "-"},
    {"SMOD", CmdSmod, "Displays global variables of the module given as parameter"},
    {"ZOOM", CmdZoom, "Exhibits the member fields of structures by 'diving' into the structure"},
    {"UPDATERATE", CmdUpdateRate, "Sets the update rate of the data component"},
    {"ATTRIBUTES", CmdAttributes, "Sets up the display"},
    {"HELP", CmdHelp, "-"},
    {"SPROC", CmdSproc, "-"},
    {"", nullptr, nullptr},
};

int CmdHelp(Component *c, tagSC_Reader *r) {
  r->token = DSC_Scan(r);
  if (Disp_HelpOnCommand(r))
    return -1;
  if (!AtEnd(r))
    return Fail(r, "Syntax error");
  DisplayShortHelp(c, "Data", kCommands);
  return 1;
}

} // namespace

DataComponent::DataComponent() : WindowComponent("Data") {
  auto *menu = new MenuModel;
  MenuModel *data = menu->AppendPopup("&Data");
  data->Append(MENU_STRING, ID_DATA_ZOOM_IN, "Zoom &in");
  data->Append(MENU_STRING, ID_DATA_ZOOM_OUT, "Zoom &out");
  data->Append(MENU_SEPARATOR, 0, "");
  struct Item {
    uint32_t id;
    const char *text;
  };
  // Three popups of choices, the first item of each checked at start, separated from each other.
  auto choices = [&](const char *title, std::initializer_list<Item> items, bool last) {
    MenuModel *popup = data->AppendPopup(title);
    uint32_t flags = MENU_STRING | MENU_CHECKED;
    for (const Item &item : items) {
      popup->Append(flags, item.id, item.text);
      flags = MENU_STRING;
    }
    if (!last)
      data->Append(MENU_SEPARATOR, 0, "");
  };
  choices("&Scope...", {{ID_DATA_GLOBAL, "Global"}, {ID_DATA_LOCAL, "Local"}}, false);
  choices("&Format...",
          {{ID_DATA_SYMBOLIC, "Symbolic"},
           {ID_DATA_HEX, "Hex"},
           {ID_DATA_OCT, "Oct"},
           {ID_DATA_BIN, "Bin"},
           {ID_DATA_DEC, "Dec"},
           {ID_DATA_UDEC, "UDec"}},
          false);
  choices("&Mode...",
          {{ID_DATA_AUTOMATIC, "Automatic"},
           {ID_DATA_PERIODICAL, "Periodical..."},
           {ID_DATA_LOCKED, "Locked"},
           {ID_DATA_FROZEN, "Frozen"}},
          true);
  TakeMenu(menu);
}

DataComponent::~DataComponent() {
  if (CDatawinView *view = View())
    view->SetDocument(nullptr);
}

CTervalaView *DataComponent::GetView() { return View(); }

int DataComponent::Execute(int request, Argument *arg) {
  CDatawinDoc *doc = Doc();
  switch (request) {
  case REQ_SMOD:
    if (!doc || !arg || !arg->text)
      return 1;
    View()->ClearLineStatus();
    doc->LeaveZoomLevels();
    doc->ShowByName(arg->text, 0);
    return 1;
  case REQ_SPROC:
    if (!doc || !arg)
      return 1;
    View()->ClearLineStatus();
    doc->LeaveZoomLevels();
    doc->ShowByFrame(arg->first);
    return 1;
  case REQ_ADD_EXPRESSION:
    if (!doc || !doc->Data() || !arg || !arg->text)
      return 1;
    View()->OnScroll(WV_VSCROLL, SB_BOTTOM, 0);
    doc->Data()->AddExpression(arg->text);
    View()->OnUpdate(0);
    return 1;
  case REQ_OWNER:
  case REQ_SAVE_LAYOUT:
    if (!View())
      view_ = nullptr;
    return WindowComponent::Execute(request, arg);
  default:
    return WindowComponent::Execute(request, arg);
  }
}

int DataComponent::Execute(const char *command) { return ExecCommandTableH(this, command, kCommands); }

void DataComponent::SaveAttributes(int h) {
  CDatawinDoc *doc = Doc();
  DataModel *data = doc ? doc->Data() : nullptr;
  WNCMD_SaveOptions(h, "SCOPE", data ? data->scope : 0, "global|local", 1);
  WNCMD_SaveOptions(h, "FORMAT", data ? data->format : 1, "|Symb|Hex|Oct|Bin|signed|unsigned", 1);
  WNCMD_SaveOptions(h, "MODE", data ? data->mode : 0, "automatic|periodical|locked|frozen", 1);
  Argument arg;
  arg.first = (doc ? doc->refreshMs : 1000) / 100;
  WNCMD_SavePC_MEM_STR_VALUE(h, "UPDATERATE", WNCMD_NUMBER, &arg, 0);
}

void DataComponent::Update(int event, Argument *arg) {
  CDatawinView *view = View();
  CDatawinDoc *doc = Doc();
  uint32_t pc = 0;
  switch (event) {
  case EV_SYMBOLS_LOADED:
  case EV_TARGET_CHANGED:
  case EV_SYMBOLS_RELEASE:
    if (!doc)
      return;
    doc->LeaveZoomLevels();
    doc->Data()->ListModel::Clear();
    doc->Reset();
    view->ClearLineStatus();
    // A target set up again (another MCU) keeps the program loaded: the module at its pc stays shown.
    if (event == EV_TARGET_CHANGED && TargetPC(pc))
      doc->ShowByAddress(pc);
    view->OnUpdate(0);
    return;
  case EV_TARGET_STOPPED:
    if (!doc || !TargetPC(pc))
      return;
    view->ClearLineStatus();
    doc->LeaveZoomLevels();
    doc->ShowByAddress(pc);
    doc->RefreshValues();
    view->OnUpdate(0);
    return;
  case EV_APPLICATION_LOADED:
    if (!doc)
      return;
    doc->Reset();
    if (TargetPC(pc)) {
      view->ClearLineStatus();
      doc->ShowByAddress(pc);
    }
    view->OnUpdate(0);
    return;
  case EV_VALUES_CHANGED:
  case EV_REGISTERS_CHANGED:
    // A register written elsewhere (RS, the register window, another data window) changes the variables
    // that live in it or are reached through it (a frame on the stack), as a memory write does.
    if (doc && GetTheTarget())
      doc->RefreshValues();
    return;
  case EV_TICK:
    if (doc)
      doc->Tick();
    return;
  case EV_CONTROLPOINTS_CHANGED:
    // The watchpoint marks at the left edge.
    if (view)
      view->update();
    return;
  default:
    if (!view)
      view_ = nullptr;
    WindowComponent::Update(event, arg);
  }
}

void DataComponent::OpenView(CFrameWnd *frame, CHeadLineView *headLine, int *, QSplitter **splitterSlot) {
  auto *view = new CDatawinView(frame->ViewParent());
  viewGuard_ = view;
  AttachView(frame, view, splitterSlot);
  doc_ = std::make_unique<CDatawinDoc>();
  doc_->view = view;
  doc_->headLine = headLine;
  view->SetDocument(doc_.get());
  const int widths[] = {30, 20, 8, 6, 8};
  const int fixed[] = {0, 0, 1, 1, 1};
  view->DefineHeadingFields(headLine, 5, widths, fixed);
  uint32_t pc = 0;
  if (TargetPC(pc))
    doc_->ShowByAddress(pc);
  view->SetSymbolTable(GetTheSymbolTable());
  doc_->SetSymbolTable(GetTheSymbolTable());
  doc_->SetMenu(menu_);
  doc_->SetComponent(this);
  doc_->RefreshMarks();
  view->show();
  view->OnInitialUpdate();
  view->OnUpdate(0);
  frame->InitialUpdateFrame();
}
