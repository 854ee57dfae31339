/*
 * Shows the modules of the loaded application as a list of names and passes a chosen one on as a
 * REQ_SMOD request. The component fills the list from the symbol table when the view opens and
 * when symbols are loaded, and empties it when the target changes; the model changes first, then
 * the view is updated. A drag sends the name to the view it is dropped on, a double click sends it
 * through the context. The component owns the document, while the view may go away earlier, so its
 * methods ask for the view before they use it.
 */
#include "debugger/windows/module/module.h"

#include "debugger/base/dispatch.h"
#include "debugger/base/symbols.h"

// ---- ModuleModel ----

int ModuleModel::DrawLine(int y, TextPainter &painter, int width, int, int, CMyListView *view) {
  return Current() ? ListDrawNameLine(painter, *Current(), y, width, metrics, view) : 0;
}

// Replaces the whole list. Without a table or a first module it stays empty, and the result is 0
// either way, so it tells the caller nothing.
int ModuleModel::Build(SymbolTable *table) {
  Clear();
  ItemInfo module;
  if (!table || !table->GetModuleNo(0, &module))
    return 0;
  do {
    auto *line = new ModuleLine;
    const char *name = module.module && module.module->name ? module.module->name : "";
    // Names are cut to 64 characters. A module without a name still gets an empty line.
    line->name = std::string(name).substr(0, 64);
    Append(line);
  } while (module.GetNextItem());
  return 0;
}

// ---- CModulwinView ----

CModulwinView::CModulwinView(QWidget *parent) : CMyListView(parent) { SetHelpContextFromArea(900); }

int CModulwinView::BeginDrag(int x, int y, int *offers) {
  if (offers) {
    // The offers end with a 0, so the caller's array needs room for two entries.
    offers[0] = REQ_SMOD;
    offers[1] = 0;
  }
  return CMyListView::BeginDrag(x, y, offers);
}

void CModulwinView::DropOnView(CTervalaView *target, int, int y0, int, int) {
  ListModel *model = Model();
  // Goes back to the row where the drag began, which also makes it the current one; a start
  // outside the rows sends nothing.
  if (!target || !model || !model->GoTo(RowOf(y0)) || !model->Current())
    return;
  std::string name = model->CurrentName();
  Argument arg;
  // The argument points into `name`, which therefore has to live until the request has returned.
  arg.text = name.c_str();
  target->ExecuteRequest(REQ_SMOD, &arg, 1);
}

void CModulwinView::LButtonDblClk(int x, int y) {
  pressX_ = x;
  pressY_ = y;
  ListModel *model = Model();
  if (!model || y < topMargin_ || !painted_.Contains(x, y) || !model->GoTo(RowOf(y)) || !model->Current())
    return;
  std::string name = model->CurrentName();
  Argument arg;
  arg.text = name.c_str();
  if (Context *context = GetTheContext())
    context->Execute(REQ_SMOD, &arg);
}

// ---- ModuleComponent ----

namespace {

int CmdVer(Component *, tagSC_Reader *) {
  DisplayVersionInfo("Module", kModuleVersion);
  return 1;
}

const Disp_CmdTableH kCommands[] = {
    {"VER", CmdVer, "-"},
    {"", nullptr, nullptr},
};

SymbolTable *SessionSymbols(Component *component) {
  // A component that has no context of its own falls back to the global one; without either, the
  // result is null and Build leaves the list empty.
  Context *context = component->GetContext() ? component->GetContext() : GetTheContext();
  return context ? context->GetSymbolTable() : nullptr;
}

} // namespace

CTervalaView *ModuleComponent::GetView() { return View(); }

int ModuleComponent::Execute(int request, Argument *arg) {
  if (request == WC_REQ_IS_WINDOW) // the host asks whether this is a window it may host
    return WindowComponent::Execute(request, arg);
  // Clears the kept pointer once the view is gone, before a request reaches the base class.
  if (!View())
    view_ = nullptr;
  if (request == REQ_OWNER) {
    WindowComponent::Execute(request, arg);
    return 1;
  }
  if (request == REQ_SAVE_LAYOUT)
    WindowComponent::Execute(request, arg);
  return 0;
}

int ModuleComponent::Execute(const char *command) { return ExecCommandTableH(this, command, kCommands); }

void ModuleComponent::ApplyFontAndColours() {
  if (!View())
    return;
  WindowComponent::ApplyFontAndColours();
  View()->OnUpdate(6);
}

void ModuleComponent::Update(int event, Argument *arg) {
  CModulwinView *view = View();
  if (!view) {
    view_ = nullptr;
    // Without a view, a rename is the one event still passed on.
    if (event == EV_RENAMED)
      WindowComponent::Update(event, arg);
    return;
  }
  switch (event) {
  case EV_RENAMED:
  case EV_FONT_CHANGED:
  case EV_BKCOLOR_CHANGED:
    WindowComponent::Update(event, arg);
    return;
  case EV_SYMBOLS_LOADED:
    doc_->Modules()->Build(SessionSymbols(this));
    view->OnUpdate(0);
    return;
  case EV_TARGET_CHANGED:
    doc_->Modules()->Clear();
    view->OnUpdate(0);
    return;
  default:
    return;
  }
}

void ModuleComponent::OpenView(CFrameWnd *frame, CHeadLineView *headLine, int *, QSplitter **splitterSlot) {
  auto *view = new CModulwinView(frame->ViewParent());
  viewGuard_ = view;
  AttachView(frame, view, splitterSlot);
  doc_ = std::make_unique<CModulwinDoc>();
  doc_->SetComponent(this);
  view->SetDocument(doc_.get());
  doc_->Modules()->Build(SessionSymbols(this));
  view->show();
  view->OnInitialUpdate();
  view->OnUpdate(0);
  frame->InitialUpdateFrame();
  if (headLine)
    headLine->HideStrip();
}
