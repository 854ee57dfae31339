#include "debugger/windows/common/windowcomponent.h"

#include <QFont>

#include "debugger/windows/common/layoutseam.h"
#include "debugger/windows/common/tervalaview.h"

WindowComponent::WindowComponent(const char *name) : Component(name) {}

WindowComponent::~WindowComponent() { delete menu_; }

int WindowComponent::Type() { return COMP_WINDOW; }

int WindowComponent::Execute(int request, Argument *arg) {
  switch (request) {
  case REQ_OWNER:
    if (arg && view_ && arg->object == static_cast<void *>(view_))
      arg->answer = this;
    return 1;
  case REQ_SAVE_LAYOUT:
    if (arg && WC_SaveWindow(arg->first, this) && HasAttributes() && WC_WriteAttributes(arg->first, this))
      SaveAttributes(arg->first);
    return 0;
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
