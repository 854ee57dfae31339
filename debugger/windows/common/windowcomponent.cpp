#include "debugger/windows/common/windowcomponent.h"

#include <QFont>

#include "debugger/base/argreaders.h"
#include "debugger/base/dispatch.h"
#include "debugger/base/helpids.h"
#include "debugger/base/layoutlines.h"
#include "debugger/base/symbols.h"
#include "debugger/base/target.h"
#include "debugger/windows/common/tervalaview.h"

WindowComponent::WindowComponent(const char *name) : Component(name) {}

WindowComponent::~WindowComponent() { delete menu_; }

int WindowComponent::Type() { return COMP_WINDOW; }

void WindowComponent::TakeMenu(HMENU menu, uint32_t helpTopic) {
  delete menu_;
  menu_ = menu;
  uint32_t helpId = 0;
  menuHelpId_ = menu && PHELP_GetSingleHelpId(kWindowHelpFile, helpTopic, &helpId) ? helpId : 0;
}

int WindowComponent::Execute(int request, Argument *arg) {
  switch (request) {
  case REQ_OWNER:
    if (arg && view_ && arg->object == static_cast<void *>(view_))
      arg->answer = this;
    return 1;
  case REQ_SAVE_LAYOUT:
    if (arg && SaveWindow(arg->first, this) && HasAttributes() && WNCMD_WriteAttributes(arg->first, this))
      SaveAttributes(arg->first);
    return 0;
  case WC_REQ_IS_WINDOW:
    return WC_REQ_IS_WINDOW;
  default:
    return 1;
  }
}

void WindowComponent::Update(int event, Argument *) {
  switch (event) {
  case EV_RENAMED:
    if (frame_)
      frame_->SetTitle(Name());
    break;
  case EV_FONT_CHANGED:
  case EV_BKCOLOR_CHANGED:
    ApplyFontAndColours();
    break;
  default:
    break;
  }
}

void WindowComponent::ApplyFontAndColours() {
  Context *context = GetContext();
  if (!view_ || !context)
    return;
  view_->SetFontAndColours(static_cast<const QFont *>(context->font), context->textColour,
                           context->backgroundColour, context->fourthColour);
  view_->update();
}

void WindowComponent::OpenView(CFrameWnd *, CHeadLineView *, int *, QSplitter **) {}

void WindowComponent::AttachView(CFrameWnd *frame, CTervalaView *view, QSplitter **splitterSlot) {
  frame_ = frame;
  view_ = view;
  view->SetComponent(this);
  view->SetHostSplitter(splitterSlot);
  if (Context *context = GetContext() ? GetContext() : GetTheContext())
    view->SetFontAndColours(static_cast<const QFont *>(context->font), context->textColour,
                            context->backgroundColour, context->fourthColour);
}

CTervalaView *WindowComponent::GetView() { return view_; }

int WC_ShowHelp(Component *component, tagSC_Reader *reader, const char *title, const Disp_CmdTableH *table) {
  reader->token = DSC_Scan(reader);
  if (Disp_HelpOnCommand(reader))
    return -1;
  if (reader->token != SC_EOL && reader->token != SC_EOF) {
    SC_ReportError(reader, "Syntax error");
    return 0;
  }
  DisplayShortHelp(component, title, table);
  return 1;
}

bool WC_ReadModuleName(tagSC_Reader *r, std::string &name) {
  auto fail = [r](const char *message) {
    if (!r->errorReported)
      SC_ReportError(r, message);
    return false;
  };
  if (!GetTheTarget())
    return fail("Error: No target is set");
  SymbolTable *table = GetTheSymbolTable();
  ItemInfo module;
  if (!table || !table->GetModuleNo(0, &module))
    return fail("Error: No application is loaded");
  if (r->token != SC_IDENT)
    return fail("Error: bad module name");
  name = r->text;
  r->token = DSC_Scan(r);
  if (r->token == SC_DOT) {
    r->token = DSC_Scan(r);
    if (r->token != SC_IDENT)
      return fail("Error: bad extension");
    name += ".";
    name += r->text;
    r->token = DSC_Scan(r);
  }
  return true;
}
