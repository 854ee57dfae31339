// The base of every window component (.wnd library) and its contract with the main program's child
// frames. The main program hosts each window component in a frame of its own (CFrameWnd) with a heading
// line strip (CHeadLineView) above the view; the component creates its view and document in OpenView and
// hands the view back with GetView.
//
// Each window library links this base statically and exports only its two entry points (see
// WINDOW_COMPONENT_ENTRY below). The main program reaches a loaded window component through this class,
// by the order of its virtual operations, never by a type cast that needs the library's type information.
#pragma once

#include <cstdint>
#include <string>

#include "debugger/base/component.h"
#include "debugger/base/context.h"
#include "debugger/base/dispatch.h"
#include "platform/menumodel.h"

class QWidget;
class QSplitter;
class CTervalaView;

// The heading line strip of a component frame: up to seven fields of text above the view.
class CHeadLineView {
public:
  virtual ~CHeadLineView() = default;
  // -1 when the strip holds seven fields; a negative position counts as 0, one past the end appends;
  // later fields move right. 0 when inserted.
  virtual int InsertField(int position, int widthChars, int fixed) = 0;
  // A negative position counts as 0, one past the end means the last; nothing on an empty strip.
  virtual void RemoveField(int position) = 0;
  // At most 99 characters; only a changed text redraws the field. Positions outside the fields are ignored.
  virtual void SetFieldText(int position, const char *text, int centred) = 0;
  virtual int GetStripHeight() = 0;
  // Hides the strip for good: later ShowStrip calls are ignored.
  virtual void HideStrip() = 0;
  virtual void ShowStrip(int show) = 0;
};

// A component frame as the window component sees it.
class CFrameWnd {
public:
  virtual ~CFrameWnd() = default;
  // The parent of the view: the view is created as a child of it and laid out below the heading line.
  virtual QWidget *ViewParent() = 0;
  // The frame's initial update: lays out strip and view and makes the frame visible.
  virtual void InitialUpdateFrame() = 0;
  // The heading line; null for a frame without one.
  virtual CHeadLineView *GetHeadLine() = 0;
  virtual void SetTitle(const char *title) = 0;
  // Brings the frame to the top and gives it the focus.
  virtual void ActivateFrame() = 0;
};

// Size kinds a window may write in OpenView.
enum {
  WC_SIZE_KEEP = 0,  // the frame keeps its geometry and follows the main window proportionally
  WC_SIZE_FIT = 1,   // the frame fits the view (its size hint) plus the heading line and keeps its size
  WC_SIZE_FIXED = 2, // as 1, and the frame loses its thick border and its minimise and maximise boxes
};

// The help file of the windows' help ids.
constexpr const char *kWindowHelpFile = "tervala.hlp";

// The request by which the main program makes sure that a component of a window library is built on this
// class before it hosts it: a window component answers it with the request number itself.
constexpr int WC_REQ_IS_WINDOW = 0x5743;

// The interface version every component library answers.
constexpr int32_t WC_INTERFACE_VERSION = 0x00050000;

class WindowComponent : public Component {
public:
  // The derived constructor loads the window's menu into `menu`.
  explicit WindowComponent(const char *name);
  ~WindowComponent() override;

  int Type() override;
  // Answers REQ_OWNER for the component's own view, REQ_SAVE_LAYOUT with its OPEN and attribute lines and
  // WC_REQ_IS_WINDOW; 1 for every other request. Windows that override it pass the requests they do not
  // handle themselves on to this one.
  int Execute(int request, Argument *arg) override;
  using Component::Execute;
  // EV_RENAMED retitles the frame; EV_FONT_CHANGED and EV_BKCOLOR_CHANGED pass the session's font and
  // colours on to the view. Windows that override it pass these on to this one.
  void Update(int event, Argument *arg) override;

  // Creates view and document in the frame (see the protocol in the main program's child frame). The
  // base does nothing.
  virtual void OpenView(CFrameWnd *frame, CHeadLineView *headLine, int *sizeKind, QSplitter **splitterSlot);
  virtual CTervalaView *GetView();

  HMENU Menu() const { return menu_; }
  // The context help id of the window's menu (0 when the help ids gave none).
  uint32_t MenuHelpId() const { return menuHelpId_; }
  CFrameWnd *Frame() const { return frame_; }

protected:
  // Whether the window writes an attribute line into layouts, and its attributes after
  // "<name> < attributes " (WNCMD_SaveOptions and WNCMD_SavePC_MEM_STR_VALUE, the last ending the line).
  virtual bool HasAttributes() { return false; }
  virtual void SaveAttributes(int handle) {}
  // Passes the session's font and colours to the view; a derived window redraws its document.
  virtual void ApplyFontAndColours();

  // The derived constructor hands its menu over here (null for a window without one); the menu's help id
  // is that of the topic (200 unless the window names its own) in the application's help file.
  void TakeMenu(HMENU menu, uint32_t helpTopic = 200);

  // The first steps of a derived OpenView: the frame and the view are kept, the view learns its component
  // and host splitter and takes the session's font and colours (of the component's Context, else the
  // session's).
  void AttachView(CFrameWnd *frame, CTervalaView *view, QSplitter **splitterSlot);

  // Set by the derived constructor (null for a window without a menu) and by OpenView.
  HMENU menu_ = nullptr;
  uint32_t menuHelpId_ = 0;
  CTervalaView *view_ = nullptr;
  CFrameWnd *frame_ = nullptr;
};

// The module argument of a window's SMOD command (the token after the keyword is current): a target and a
// loaded application must exist, then a name with an optional ".extension". False after reporting why.
bool WC_ReadModuleName(tagSC_Reader *reader, std::string &name);

// HELP of a window: nothing may follow ("Syntax error"); the visible rows of its table under its title.
int WC_ShowHelp(Component *component, tagSC_Reader *reader, const char *title, const Disp_CmdTableH *table);

// The two exports of a window library, with the window's own version word; `create` makes its component.
#define WINDOW_COMPONENT_ENTRY(ComponentClass, ownVersion)                                                   \
  COMPONENT_EXPORT int32_t GetCompVersions(int32_t *own) {                                                  \
    if (own)                                                                                                 \
      *own = (ownVersion);                                                                                   \
    return WC_INTERFACE_VERSION;                                                                             \
  }                                                                                                          \
  COMPONENT_EXPORT Component *GetComponent() { return new (std::nothrow) ComponentClass; }
