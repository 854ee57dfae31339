/*
 * Keeps the list of the stopped target's active procedures and turns clicks, drags, menu commands
 * and typed attribute commands into changes of that list or requests to other windows. The
 * component receives the events, has the document rebuild its ProcedureModel and then tells the
 * view to update. The two display flags live in the document and again in the model, and the
 * setters change both before rebuilding. A line's index is its call-chain level, which the view
 * sends with REQ_SPROC. The component reaches the document through the view, so once the widget is
 * gone it finds no document either.
 */
#include "debugger/windows/procedure/procedure.h"

#include <QSplitter>

#include <cstdio>

#include "debugger/base/argreaders.h"
#include "debugger/base/cmdlog.h"
#include "debugger/base/dispatch.h"
#include "debugger/base/layoutlines.h"
#include "debugger/base/scanner.h"
#include "debugger/base/symbols.h"
#include "debugger/base/target.h"

namespace {

// Having no target counts as not running, so the flags can still be changed then; the rebuild that
// follows just clears the list.
bool TargetRunning() {
  Target *target = GetTheTarget();
  return target && target->IsRunning();
}

} // namespace

// ---- CProcwinDoc ----

CProcwinDoc::CProcwinDoc() { Push()->model = std::make_unique<ProcedureModel>(); }

void CProcwinDoc::Rebuild() {
  ProcedureModel *chain = Chain();
  chain->target = GetTheTarget();
  if (chain->target)
    chain->Rebuild(GetTheSymbolTable());
  else
    chain->Clear();
}

void CProcwinDoc::Refresh() {
  if (TargetRunning())
    return;
  ProcedureModel *chain = Chain();
  const ListNode *selected = chain->Selected();
  // The position is kept as an index because Rebuild replaces the nodes, so the old pointer cannot
  // be used afterwards.
  int selectedIndex = selected && selected->selected ? chain->IndexOf(selected) : -1;
  int top = chain->TopIndex();
  Rebuild();
  chain->TopToIndex(top);
  if (selectedIndex >= 0 && selectedIndex < chain->Count())
    chain->Select(selectedIndex - chain->TopIndex());
}

void CProcwinDoc::SetShowValues(int on) {
  if (TargetRunning())
    return;
  showValues = Chain()->showValues = on;
  Rebuild();
  CheckMenu(menu_, ID_SHOW_VALUES, showValues != 0);
  CheckMenu(menu_, ID_SHOW_TYPES, showTypes != 0);
  if (view)
    view->OnUpdate(0);
}

void CProcwinDoc::SetShowTypes(int on) {
  if (TargetRunning())
    return;
  showTypes = Chain()->showTypes = on;
  Rebuild();
  CheckMenu(menu_, ID_SHOW_VALUES, showValues != 0);
  CheckMenu(menu_, ID_SHOW_TYPES, showTypes != 0);
  if (view)
    view->OnUpdate(0);
}

// False passes the command on to the base view. While the target runs, the two commands count as
// handled but change and record nothing.
bool CProcwinDoc::OnCommand(uint32_t id) {
  if (id != ID_SHOW_VALUES && id != ID_SHOW_TYPES)
    return false;
  if (TargetRunning())
    return true;
  const char *name = component_ ? component_->Name() : "Procedure";
  std::string line;
  if (id == ID_SHOW_VALUES) {
    // The flag is toggled before the line is written, so the record names the new state: values
    // shown before the command are recorded as "off".
    SetShowValues(!showValues);
    line = std::string(name) + " < attributes values " + (showValues ? "on" : "off");
  } else {
    SetShowTypes(!showTypes);
    line = std::string(name) + "< attributes types " + (showTypes ? "on" : "off");
  }
  LogCmd(line.c_str());
  return true;
}

// ---- CProcwinView ----

CProcwinView::CProcwinView(QWidget *parent) : CMyListView(parent) { SetHelpContextFromArea(300); }

bool CProcwinView::OnCommand(uint32_t id) {
  return (Doc() && Doc()->OnCommand(id)) || CMyListView::OnCommand(id);
}

int CProcwinView::GetLineArgument(int line, int request, int32_t *arg) {
  ListModel *model = Model();
  // GoTo makes the line the model's current one, which Current then returns; the other line
  // methods here rely on the same pair.
  if (request != REQ_SRANGE || !model || !model->GoTo(line) || !model->Current())
    return 0;
  auto *node = static_cast<ProcedureLine *>(model->Current());
  SymbolTable *table = GetTheSymbolTable();
  ItemInfo procedure;
  if (!table || !table->GetProcedure(node->pc, &procedure) || !procedure.procedure)
    return 0;
  // The range runs from the procedure's low address to low plus its size, so the caller must
  // provide room for two values. On the earlier returns arg is left untouched.
  arg[0] = static_cast<int32_t>(procedure.procedure->low);
  arg[1] = static_cast<int32_t>(procedure.procedure->low + static_cast<uint32_t>(procedure.GetSize()));
  return 1;
}

int CProcwinView::PrepareContextMenu(int x, int y, HMENU *menu) {
  *menu = nullptr;
  if (!GetTheTarget() || !component_)
    return 0;
  *menu = static_cast<WindowComponent *>(component_)->Menu();
  if (!*menu)
    return 0;
  // While the target runs the menu still opens, but with both items disabled.
  bool enabled = !TargetRunning();
  (*menu)->Enable(ID_SHOW_VALUES, enabled);
  (*menu)->Enable(ID_SHOW_TYPES, enabled);
  return 1;
}

int CProcwinView::BeginDrag(int x, int y, int *offers) {
  if (offers) {
    // The offer list ends with a zero, so it takes two slots; a null list is accepted and skipped.
    offers[0] = REQ_SPROC;
    offers[1] = 0;
  }
  return CMyListView::BeginDrag(x, y, offers);
}

void CProcwinView::DropOnView(CTervalaView *target, int x0, int y0, int, int) {
  ListModel *model = Model();
  // The row where the drag began picks the line; where it was dropped on the target view plays no
  // part.
  if (!target || !model || !model->GoTo(RowOf(y0)))
    return;
  Argument arg;
  arg.first = model->CurrentIndex();
  target->ExecuteRequest(REQ_SPROC, &arg, 1);
}

void CProcwinView::ShowLineStatus(int line) {
  ListModel *model = Model();
  if (!headLine_ || !model || !model->GoTo(line) || !model->Current())
    return;
  uint32_t pc = static_cast<ProcedureLine *>(model->Current())->pc;
  SymbolTable *table = GetTheSymbolTable();
  std::string module;
  uint32_t start = 0;
  ItemInfo item;
  // The name is cut to 64 characters so that the text fits its buffer: 64 + 13 for the label and
  // its spaces + at most 8 hex digits = 85, plus the closing zero.
  if (table && table->GetModule(pc, &item) && item.module && item.module->name)
    module = std::string(item.module->name).substr(0, 64);
  // If no procedure is found, start stays 0 and the headline shows address 0.
  if (table && table->GetProcedure(pc, &item) && item.procedure)
    start = item.procedure->low;
  char text[100];
  std::snprintf(text, sizeof text, "%s    Address: %0X", module.c_str(), start);
  headLine_->SetFieldText(0, text, 0);
}

void CProcwinView::ClearLineStatus() {
  if (headLine_)
    headLine_->SetFieldText(0, "", 0);
}

void CProcwinView::LButtonDblClk(int x, int y) {
  pressX_ = x;
  pressY_ = y;
  ListModel *model = Model();
  // Clicks in the top margin or outside the painted area are dropped before a row is computed from
  // them.
  if (!model || y < topMargin_ || !painted_.Contains(x, y))
    return;
  int row = RowOf(y);
  if (!model->Select(row))
    return;
  selectedLine_ = row;
  update();
  Argument arg;
  arg.first = model->IndexOf(model->Selected());
  if (Context *context = component_ && component_->GetContext() ? component_->GetContext() : GetTheContext())
    context->Execute(REQ_SPROC, &arg);
}

// ---- ProcedureComponent ----

namespace {

int CmdVer(Component *, tagSC_Reader *) {
  DisplayVersionInfo("Procedure", kProcedureVersion);
  return 1;
}

// TYPES or VALUES with its ON or OFF; the running target refuses.
int ReadAttributeValue(tagSC_Reader *r, bool types, CProcwinDoc *doc) {
  if (TargetRunning()) {
    SC_ReportError(r, "Can not execute this command while target is running");
    return 0;
  }
  r->token = DSC_Scan(r);
  if (r->token != SC_IDENT) {
    SC_ReportError(r, types ? "Error: ON or OFF expected after TYPES."
                            : "Error: ON or OFF expected after VALUES");
    return 0;
  }
  char onOff[] = "on|off";
  int which = DSC_WhichSelection(r, onOff);
  if (which < 0)
    return 0;
  // Without an open view there is no document; the words are still checked and the command
  // succeeds, but no flag changes.
  if (doc) {
    // "on" is the first word of the selection list, so index 0 means on.
    if (types)
      doc->SetShowTypes(which == 0);
    else
      doc->SetShowValues(which == 0);
  }
  return 1;
}

// Reads pairs separated by commas and applies each as soon as it is read, so an error later in the
// line leaves the earlier pairs in force. A line that ends where a keyword could stand succeeds,
// which makes a bare ATTRIBUTES valid.
int CmdAttributes(Component *component, tagSC_Reader *r) {
  CProcwinDoc *doc = static_cast<ProcedureComponent *>(component)->Doc();
  for (;;) {
    r->token = DSC_Scan(r);
    if (r->token != SC_IDENT) {
      if (r->token == SC_EOL || r->token == SC_EOF)
        return 1;
      SC_ReportError(r, "Error: unknown command in the list of available commands for ATTRIBUTES.");
      return 0;
    }
    char keywords[] = "types|values";
    int which = DSC_WhichSelection(r, keywords);
    if (which < 0) {
      SC_ReportError(r, "Error: unknown command; TYPES or VALUES expected.");
      return 0;
    }
    if (!ReadAttributeValue(r, which == 0, doc))
      return 0;
    r->token = DSC_Scan(r);
    if (r->token == SC_COMMA)
      continue;
    if (r->token == SC_EOL || r->token == SC_EOF)
      return 1;
    SC_ReportError(r, "Error: missing comma or unknown command after TYPES or VALUES.");
    return 0;
  }
}

// The row with the empty name closes the table.
const Disp_CmdTableH kCommands[] = {
    {"VER", CmdVer, "-"},
    {"ATTRIBUTES", CmdAttributes, "-"},
    {"", nullptr, nullptr},
};

} // namespace

ProcedureComponent::ProcedureComponent() : WindowComponent("Procedure") {
  auto *menu = new MenuModel;
  MenuModel *popup = menu->AppendPopup("Procedure");
  // The initial check marks must agree with the document's defaults, values on and types off,
  // since opening the view does not set them again.
  popup->Append(MENU_STRING | MENU_CHECKED, ID_SHOW_VALUES, "Show Values");
  popup->Append(MENU_STRING, ID_SHOW_TYPES, "Show Types");
  TakeMenu(menu);
}

// The widget can outlive the component, while doc_ is destroyed with it, so the view has to let go
// of the document first. If the widget was destroyed earlier, the guard is null and nothing is
// done.
ProcedureComponent::~ProcedureComponent() {
  if (CProcwinView *view = View())
    view->SetDocument(nullptr);
}

CTervalaView *ProcedureComponent::GetView() { return View(); }

int ProcedureComponent::Execute(int request, Argument *arg) {
  if (request == WC_REQ_IS_WINDOW) // the host asks whether this is a window it may host
    return WindowComponent::Execute(request, arg);
  if (request == REQ_OWNER || request == REQ_SAVE_LAYOUT) {
    // The guard turns null when Qt destroys the widget, but view_ is a separate pointer; it is
    // cleared here before the base class works with it.
    GetView();
    if (!View())
      view_ = nullptr;
    return WindowComponent::Execute(request, arg);
  }
  return 0;
}

int ProcedureComponent::Execute(const char *command) { return ExecCommandTableH(this, command, kCommands); }

void ProcedureComponent::SaveAttributes(int h) {
  // With no view open the defaults are written. Each flag serves as the index into "off|on", so 0
  // gives off and 1 gives on.
  CProcwinDoc *doc = Doc();
  WNCMD_SaveOptions(h, "VALUES", doc ? doc->showValues : 1, "off|on", 1);
  WNCMD_SaveOptions(h, "TYPES", doc ? doc->showTypes : 0, "off|on", 0);
}

void ProcedureComponent::ApplyFontAndColours() {
  if (!View())
    return;
  WindowComponent::ApplyFontAndColours();
  View()->OnUpdate(6);
}

void ProcedureComponent::Update(int event, Argument *arg) {
  CProcwinView *view = View();
  CProcwinDoc *doc = Doc();
  switch (event) {
  case EV_TARGET_CHANGED:
  case EV_APPLICATION_LOADED:
  case EV_TARGET_STOPPED:
    // Doc goes through View, so a document that is not null also proves that view is valid in the
    // lines below.
    if (!doc)
      return;
    doc->Rebuild();
    view->ClearLineStatus();
    if (event == EV_TARGET_STOPPED) {
      // After a stop the list returns to the innermost procedure, whereas a memory or register
      // edit keeps the scroll position through Refresh.
      doc->Chain()->TopToFirst();
      view->RepaintAfterDeletion();
    }
    view->OnUpdate(0);
    return;
  case EV_MEMORY_CHANGED:
  case EV_REGISTERS_CHANGED:
    // An edit in another window (or a command) may change a parameter's value, or the chain itself.
    if (!doc)
      return;
    doc->Refresh();
    view->OnUpdate(0);
    return;
  case EV_SYMBOLS_RELEASE:
    if (!doc)
      return;
    // The chain is only emptied here, because a rebuild would walk the symbol table again.
    doc->Chain()->Clear();
    view->ClearLineStatus();
    view->OnUpdate(0);
    return;
  default:
    if (!view)
      view_ = nullptr;
    WindowComponent::Update(event, arg);
  }
}

void ProcedureComponent::OpenView(CFrameWnd *frame, CHeadLineView *headLine, int *,
                                  QSplitter **splitterSlot) {
  auto *view = new CProcwinView(frame->ViewParent());
  viewGuard_ = view;
  AttachView(frame, view, splitterSlot);
  doc_ = std::make_unique<CProcwinDoc>();
  doc_->view = view;
  // The document must be attached before the first Rebuild is followed by any event, since Doc
  // finds it only through the view.
  view->SetDocument(doc_.get());
  doc_->Rebuild();
  view->SetSymbolTable(GetTheSymbolTable());
  const int widths[] = {32};
  const int fixed[] = {0};
  view->DefineHeadingFields(headLine, 1, widths, fixed);
  doc_->SetMenu(menu_);
  doc_->SetComponent(this);
  view->show();
  view->OnInitialUpdate();
  view->OnUpdate(0);
  frame->InitialUpdateFrame();
}
