/*
 * Draws a scrolling disassembly listing of target memory and moves it in answer to requests, typed
 * commands, debugger events, keys and the mouse. The component parses commands, resolves requests
 * to addresses and then drives the view, which owns the top address, the marks and a cached
 * document of line start addresses. Painting refills that cache from the top address, so code that
 * scrolls the cache itself must store the new top afterwards. Breakpoints stay in the global
 * control point list and are looked up while drawing. Hit tests, drags and marks work on the
 * cached addresses.
 */
#include "debugger/windows/assembly/assembly.h"

#include <QScrollBar>
#include <QSignalBlocker>
#include <QTimer>

#include <algorithm>
#include <cstdio>

#include "debugger/base/argreaders.h"
#include "debugger/base/cmdlog.h"
#include "debugger/base/ctrlpt.h"
#include "debugger/base/dialogs.h"
#include "debugger/base/dispatch.h"
#include "debugger/base/evaluator.h"
#include "debugger/base/layoutlines.h"
#include "debugger/base/scanner.h"
#include "debugger/base/symbols.h"
#include "debugger/base/target.h"
#include "debugger/base/targetctl.h"
#include "debugger/base/uiservice.h"

namespace {

// Layout, hit testing and painting share this offset; if they disagreed, clicks would land on the
// wrong line.
constexpr int kTop = 5;
// Leaves room for the breakpoint icon, which is painted 12 pixels wide from x = 0.
constexpr int kTextX = 21;
// COLORREF keeps red in the low byte, so this is a light yellow and 0x0000FF below is red.
constexpr COLORREF kMarkedBackground = 0x80FFFF;
constexpr COLORREF kIconEnabled = 0x0000FF;
constexpr COLORREF kIconDisabled = 0x808080;

bool HaveTarget() { return GetTheTarget() && GetTheCpu(); }

// Leaves *pc alone when the target or cpu is missing, which is why callers set it to 0 first.
bool TargetPC(uint32_t *pc) {
  CPU *cpu = GetTheCpu();
  return GetTheTarget() && cpu && cpu->GetPC(pc);
}

} // namespace

// ---- CDisassView ----

CDisassView::CDisassView(QWidget *parent) : CTervalaView(parent) {
  vbar_ = new QScrollBar(Qt::Vertical, this);
  vbar_->setRange(0, kAsmScrollRange);
  vbar_->setPageStep(8);
  // Stays hidden until Show finds a target with a program counter.
  vbar_->hide();
  // The bar shows the top address, not where the slider was let go.
  ConnectScrollBar(vbar_, WV_VSCROLL, [this] { QTimer::singleShot(0, this, [this] { SyncBar(); }); });
}

// The bar is a child laid over the right edge, so its width is taken off only while it is visible.
int CDisassView::ClientWidth() const {
  return width() - (vbar_->isVisible() ? vbar_->sizeHint().width() : 0);
}

void CDisassView::ShowBar(bool show) {
  if (show) {
    int w = vbar_->sizeHint().width();
    vbar_->setGeometry(width() - w, 0, w, height());
    SyncBar();
  }
  vbar_->setVisible(show);
}

// Signals are blocked so that moving the bar from code is not taken for a scroll by the user.
void CDisassView::SyncBar() {
  QSignalBlocker block(vbar_);
  vbar_->setSliderPosition(ScrollPosition());
  vbar_->setValue(ScrollPosition());
}

void CDisassView::resizeEvent(QResizeEvent *) {
  int w = vbar_->sizeHint().width();
  vbar_->setGeometry(width() - w, 0, w, height());
}

// The extra line covers a partly visible row at the bottom: with a height of 205 and rows of 16,
// 200 / 16 + 1 = 13 lines. A window too small for a row still gets one.
int CDisassView::LineCount() const { return std::max(1, (ClientHeight() - kTop) / LineHeight() + 1); }

void CDisassView::Refill() { doc_.Fill(GetTheCpu(), top_, LineCount()); }

// top_ must be set first, because both Refill and SyncBar read it.
void CDisassView::SetTop(uint32_t address) {
  top_ = address;
  Refill();
  SyncBar();
  UpdateFramePanes();
  update();
}

// Scrolls only when it has to: an address already listed and fully visible leaves the top where it
// is, so stepping through nearby code does not make the listing jump.
void CDisassView::GoTo(uint32_t address) {
  if (!HaveTarget())
    return;
  // LineOf is negative for an address that starts no cached line; the listing then restarts at
  // that address.
  if (doc_.lines.empty() || doc_.LineOf(address) < 0)
    SetTop(address);
  int line = doc_.LineOf(address);
  if (line >= 0 && kTop + (line + 1) * LineHeight() > ClientHeight() && top_ != address)
    SetTop(address);
  // Refreshes the program counter's mark only when its line is listed; otherwise the earlier mark
  // is kept.
  uint32_t pc = 0;
  if (TargetPC(&pc) && doc_.LineOf(pc) >= 0)
    SetPcMark(pc, pc);
}

void CDisassView::SetPcMark(uint32_t first, uint32_t last) {
  pcMark_ = {true, first, last};
  update();
}

// Both ends are inclusive, so callers holding an end-exclusive range subtract one first.
void CDisassView::SetRangeMark(uint32_t first, uint32_t last) {
  rangeMark_ = {true, first, last};
  update();
}

void CDisassView::ClearRangeMark() {
  rangeMark_.set = false;
  update();
}

void CDisassView::WriteHeading() {
  uint32_t pc = 0;
  if (TargetPC(&pc))
    WriteHeading(pc);
  else if (headLine_)
    headLine_->SetFieldText(0, "", 1);
}

void CDisassView::WriteHeading(uint32_t address) {
  if (!headLine_)
    return;
  // Stays empty when no procedure covers the address, which clears the old heading.
  std::string name;
  SymbolTable *table = GetTheSymbolTable();
  ItemInfo item;
  // The name is tested before use because a std::string must not be built from a null pointer.
  if (table && table->GetProcedure(address, &item) && item.GetName())
    name = std::string(item.GetName()).substr(0, 150);
  headLine_->SetFieldText(0, name.c_str(), 1);
}

// Without a target or program counter only the bar is hidden and the heading cleared; the top
// address and marks are kept for a later call.
void CDisassView::Show(bool pcAtTop) {
  uint32_t pc = 0;
  if (!HaveTarget() || !TargetPC(&pc)) {
    ShowBar(false);
    WriteHeading();
    return;
  }
  ShowBar(true);
  // The row height must be known before SetTop, since the number of lines to fetch is divided by
  // it.
  ComputeFontMetrics();
  SetTop(pcAtTop ? pc : top_);
  if (pcAtTop || doc_.LineOf(pc) >= 0)
    SetPcMark(pc, pc);
  WriteHeading();
}

void CDisassView::ShowPC() { Show(true); }

void CDisassView::ShowAgain() { Show(false); }

bool CDisassView::AddressAt(int y, uint32_t *address) const {
  int line = (y - kTop) / LineHeight();
  // The y test is needed because integer division rounds toward zero: y = 2 gives (2 - 5) / 16 = 0
  // and would otherwise hit the first line.
  if (y < kTop || line < 0 || line >= static_cast<int>(doc_.lines.size()))
    return false;
  *address = doc_.lines[line];
  return true;
}

bool CDisassView::Option(uint32_t id) const {
  return id == ID_ASM_CODE ? showCode_ : id == ID_ASM_ADR ? showAddress_ : showAbsolute_;
}

void CDisassView::SetOption(uint32_t id, bool on) {
  if (id == ID_ASM_CODE)
    showCode_ = on;
  else if (id == ID_ASM_ADR)
    showAddress_ = on;
  else if (id == ID_ASM_ABSADR)
    showAbsolute_ = on;
  // The format is rebuilt from all three flags on each call, so no bit of an earlier setting
  // lingers.
  doc_.format =
      (showCode_ ? DASM_BYTES : 0) | (showAddress_ ? DASM_ADDR16 : 0) | (showAbsolute_ ? DASM_ABS : 0);
  update();
}

// Answers only REQ_SPC, with the line's address and the address of the next instruction as an
// end-exclusive pair.
int CDisassView::GetLineArgument(int line, int request, int32_t *arg) {
  if (request != REQ_SPC || line < 0 || !GetTheCpu() || line >= static_cast<int>(doc_.lines.size()))
    return 0;
  // Starts as the line's own address, so the pair is an empty range if Next stores nothing.
  uint32_t next = doc_.lines[line];
  CDisassDoc::Next(GetTheCpu(), doc_.lines[line], &next);
  arg[0] = static_cast<int32_t>(doc_.lines[line]);
  arg[1] = static_cast<int32_t>(next);
  return 1;
}

// Borrows the component's own menu and puts the breakpoint entries in front of its permanent ones.
// ReleaseContextMenu must follow, or the entries would pile up with each opening.
int CDisassView::PrepareContextMenu(int x, int y, HMENU *menu) {
  // The point is kept because the chosen command arrives later through OnCommand without a
  // position.
  contextX_ = x;
  contextY_ = y;
  *menu = component_ ? static_cast<WindowComponent *>(component_)->Menu() : nullptr;
  if (!*menu || !(*menu)->SubMenu(0))
    return 0;
  MenuModel *popup = (*menu)->SubMenu(0);
  uint32_t address = 0;
  CTRLPT_ControlPointList *points = GetTheControlPointList();
  // A click below the last line finds no address and so no breakpoint; the menu then offers to set
  // one.
  CTRLPT_BreakPoint *bp = points && AddressAt(y, &address) ? points->FindBP(address) : nullptr;
  int at = 0;
  popup->Insert(at++, MENU_STRING, ID_ASM_BREAKPOINT, bp ? "Delete Breakpoint" : "Set Breakpoint");
  if (bp)
    popup->Insert(at++, MENU_STRING, ID_ASM_DISABLE,
                  bp->GetDisableControlPoint() ? "Enable Breakpoint" : "Disable Breakpoint");
  popup->Insert(at++, MENU_STRING, ID_ASM_RUN_TO, "Run To Cursor");
  popup->Insert(at++, MENU_STRING, ID_ASM_SHOW_BREAKPOINTS, "Show Breakpoints");
  popup->Insert(at++, MENU_SEPARATOR, 0, "");
  return 1;
}

void CDisassView::ReleaseContextMenu(HMENU *menu) {
  if (*menu && (*menu)->SubMenu(0)) {
    MenuModel *popup = (*menu)->SubMenu(0);
    // Four is the number of entries the component's constructor appends. Counting down to it works
    // whether four or five entries were inserted in front, but the number must change if the
    // constructor's menu does.
    while (popup->Count() > 4)
      popup->RemoveAt(0);
  }
  *menu = nullptr;
}

// Shared end of the context menu commands: the first entry toggles between setting and deleting,
// the second flips the disable flag. Without a control point list nothing is done, running to the
// cursor included.
void CDisassView::RunBreakpointAction(uint32_t id, uint32_t address) {
  CTRLPT_ControlPointList *points = GetTheControlPointList();
  if (!points)
    return;
  switch (id) {
  case ID_ASM_BREAKPOINT:
    if (points->FindBP(address))
      points->DeleteOneBreakpoint(address, 1);
    else
      points->SetPermanentBreakpoint(address);
    break;
  case ID_ASM_DISABLE:
    if (CTRLPT_BreakPoint *bp = points->FindBP(address))
      bp->SetDisableControlPoint(bp->GetDisableControlPoint() ? 0 : 1);
    break;
  case ID_ASM_RUN_TO:
    RunToLocation(GetTheContext(), address, 1);
    break;
  case ID_ASM_SHOW_BREAKPOINTS:
    points->OpenBreakpointsDialog(this);
    break;
  default:
    return;
  }
  // Reached after each handled command, so the control points and the icons here are brought up to
  // date together.
  points->UpdateControlPoints();
  update();
}

bool CDisassView::OnCommand(uint32_t id) {
  switch (id) {
  case ID_ASM_CODE:
  case ID_ASM_ADR:
  case ID_ASM_ABSADR:
    // Goes through the component rather than the view's own SetOption, so the menu check and the
    // command log follow the change.
    if (auto *component = static_cast<AssemblyComponent *>(component_))
      component->SetOption(id, !Option(id));
    return true;
  case ID_ASM_ADDRESS: {
    if (!HaveTarget())
      return true;
    // Static, so the chosen number format is remembered between openings and shared by all views;
    // it is stored on cancel too.
    static int hex = 0;
    uint32_t pc = 0;
    TargetPC(&pc);
    char start[32];
    // In hex mode the number needs no prefix: 0x401000 is offered as 401000, otherwise as
    // 0x401000.
    std::snprintf(start, sizeof start, hex ? "%X" : "0x%X", pc);
    DLG_ShowAddress dialog(this, "Show PC", "Show PC:", "hex", DSC_Expression, "Hex Format");
    dialog.text = start;
    dialog.hex = hex;
    // The target is tested again because it may have gone away while the dialog was open.
    if (dialog.DoModal() == IDOK && HaveTarget()) {
      hex = dialog.hex;
      int32_t value = dialog.value.lval;
      SetTop(value < 0 ? 0 : static_cast<uint32_t>(value));
    } else {
      hex = dialog.hex;
    }
    return true;
  }
  case ID_ASM_BREAKPOINT:
  case ID_ASM_DISABLE:
  case ID_ASM_RUN_TO:
  case ID_ASM_SHOW_BREAKPOINTS: {
    uint32_t address = 0;
    // Showing the breakpoint list needs no line; the other commands act on the line under the
    // point where the menu was opened.
    if (id == ID_ASM_SHOW_BREAKPOINTS || AddressAt(contextY_, &address))
      RunBreakpointAction(id, address);
    return true;
  }
  default:
    return CTervalaView::OnCommand(id);
  }
}

// Keys act on the line at the given y, not on the marked one: D deletes a breakpoint, P sets a
// permanent one, S opens the dialog for one, T runs to the line and L sends its address to the
// context.
void CDisassView::OnKeyClick(unsigned key, int, int y) {
  uint32_t address = 0;
  if (!AddressAt(y, &address))
    return;
  CTRLPT_ControlPointList *points = GetTheControlPointList();
  switch (key) {
  case 'd':
  case 'D':
    if (points)
      points->DeleteOneBreakpoint(address, 1);
    break;
  case 'l':
  case 'L': {
    Argument arg;
    arg.first = static_cast<int32_t>(address);
    if (Context *context = GetTheContext())
      context->Execute(REQ_SPC, &arg);
    SetRangeMark(address, address);
    // Returns early because no control point has changed.
    return;
  }
  case 'p':
  case 'P':
    if (points)
      points->SetPermanentBreakpoint(address);
    break;
  case 's':
  case 'S':
    if (points)
      points->SetDialogBreakpoint(this, address);
    break;
  case 't':
  case 'T':
    RunToLocation(GetTheContext(), address, 1);
    break;
  default:
    return;
  }
  if (points)
    points->UpdateControlPoints();
  update();
}

int CDisassView::BeginDrag(int, int, int *offers) {
  if (!GetTheSymbolTable() || !GetTheCpu())
    return 0;
  offers[0] = REQ_SPC;
  // The offers form a list ended by 0, which is how AcceptDrop finds its end.
  offers[1] = 0;
  return 1;
}

// The address comes from y0, where the drag began, and the line is marked only when the target
// view accepted the request.
void CDisassView::OnDrop(int, CTervalaView *target, int, int y0, int, int) {
  uint32_t address = 0;
  if (!target || target == this || !AddressAt(y0, &address))
    return;
  Argument arg;
  arg.first = static_cast<int32_t>(address);
  if (target->ExecuteRequest(REQ_SPC, &arg, 1))
    SetRangeMark(address, address);
}

// The first offer that fits wins, so the order chosen by the drag's source decides.
int CDisassView::AcceptDrop(int, int, int *offers, int *chosen) {
  for (int i = 0; offers[i]; ++i)
    if (offers[i] == REQ_SPROC || offers[i] == REQ_SPC || offers[i] == REQ_SRANGE || offers[i] == REQ_SMEM ||
        offers[i] == 11 || offers[i] == 12) {
      *chosen = offers[i];
      return 1;
    }
  return 0;
}

void CDisassView::OnScroll(int bar, int code, int position) {
  if (bar != WV_VSCROLL || !HaveTarget())
    return;
  CPU *cpu = GetTheCpu();
  SymbolTable *table = GetTheSymbolTable();
  // A page is the number of lines last painted: a bottom of 213 with rows of 16 gives 13. Before
  // the first paint the bottom is 0 and the page is one line.
  int page = std::max(1, (paintedBottom_ - kTop) / LineHeight());
  switch (code) {
  case SB_LINEUP:
    doc_.LineUp(cpu, table);
    break;
  case SB_LINEDOWN:
    doc_.LineDown(cpu);
    break;
  case SB_PAGEUP:
    // Stops early when LineUp reports that it cannot go further.
    for (int i = 0; i < page && doc_.LineUp(cpu, table); ++i) {
    }
    break;
  case SB_PAGEDOWN:
    for (int i = 0; i < page && doc_.LineDown(cpu); ++i) {
    }
    break;
  case SB_THUMBPOSITION:
  case SB_THUMBTRACK:
    // A slider position is only a rough address, so it is first moved to an instruction start.
    // GoTo may leave the top unchanged if that line is visible, and SyncBar then puts the slider
    // back to the real top.
    GoTo(doc_.FindStart(cpu, table, AsmThumbAddress(position), true));
    SyncBar();
    UpdateFramePanes();
    return;
  default:
    return;
  }
  // LineUp and LineDown shift only the cached lines. Without copying the first one back, the next
  // paint would refill from the old top and undo the scroll.
  if (!doc_.lines.empty())
    top_ = doc_.lines.front();
  SyncBar();
  UpdateFramePanes();
  update();
}

void CDisassView::OnUpdate(int hint) {
  CTervalaView::OnUpdate(hint);
  update();
}

void CDisassView::OnDraw(TextPainter &painter, int, int) {
  painter.Fill(0, 0, width(), height(), backgroundColour_);
  Refill();
  DrawLines(painter, ClientWidth());
  paintedBottom_ = kTop + static_cast<int>(doc_.lines.size()) * LineHeight();
}

// Uses the same cache as the window, with the page's height deciding how many whole rows are
// fetched.
void CDisassView::PrintPage(TextPainter &painter, int, int width, int height) {
  painter.Fill(0, 0, width, height, backgroundColour_);
  // The lines that fill the page from the top address; the window's own lines come back afterwards.
  doc_.Fill(GetTheCpu(), top_, std::max(1, (height - kTop) / LineHeight()));
  DrawLines(painter, width);
  Refill();
}

void CDisassView::DrawLines(TextPainter &painter, int width) {
  CPU *cpu = GetTheCpu();
  CTRLPT_ControlPointList *points = GetTheControlPointList();
  int lh = LineHeight();
  int y = kTop;
  for (uint32_t address : doc_.lines) {
    COLORREF text = textColour_, back = backgroundColour_;
    // The program counter's mark wins over a requested range and is shown by swapping the text and
    // background colours.
    if (pcMark_.Holds(address)) {
      text = backgroundColour_;
      back = textColour_;
    } else if (rangeMark_.Holds(address)) {
      back = kMarkedBackground;
    }
    // The callers have already filled the plain background, so only marked rows need a fill of
    // their own.
    if (back != backgroundColour_)
      painter.Fill(kTextX, y, width - kTextX, lh, back);
    painter.Text(kTextX, y, doc_.Text(cpu, address), text, back);
    int kind = 0, icon = -1;
    if (points && points->IsBreakPoint(address, &kind, icon)) {
      CTRLPT_BreakPoint *bp = points->FindBP(address);
      // The icon shrinks with small rows to stay inside them: 12 pixels high for rows of 16, 8 for
      // rows of 10.
      painter.Fill(0, y + 2, 12, std::min(12, lh - 2),
                   bp && bp->GetDisableControlPoint() ? kIconDisabled : kIconEnabled);
    }
    y += lh;
  }
}

// ---- AssemblyComponent ----

namespace {

// The cast holds because kCommands is run only by AssemblyComponent, which passes itself.
AssemblyComponent *Self(Component *c) { return static_cast<AssemblyComponent *>(c); }

bool AtEnd(tagSC_Reader *r) { return r->token == SC_EOL || r->token == SC_EOF; }

// SPC <expression>; `endTest` asks for the end of the line after it.
int ReadSpc(Component *c, tagSC_Reader *r, bool endTest) {
  ExpVal value{};
  if (!EE_Expression(r, value, QualIdentEval)) {
    // An error the expression reader has already reported is not followed by a second message.
    if (!r->errorReported)
      SC_ReportError(r, "Error: number or constant expression expected for SPC.");
    return 0;
  }
  if (endTest && !AtEnd(r)) {
    SC_ReportError(r, "Error: not allowed end of line");
    return 0;
  }
  Argument arg;
  arg.first = value.lval;
  if (CDisassView *view = Self(c)->View())
    view->ExecuteRequest(REQ_SPC, &arg, 0);
  return 1;
}

// Expects the first token to be read already. ATTRIBUTES passes false for endTest because a comma
// and more settings may follow the range.
int ReadSmem(Component *c, tagSC_Reader *r, bool endTest) {
  ExpVal low{}, high{};
  if (!DSC_Range(r, low, high, 0, QualIdentEval)) {
    if (!r->errorReported)
      SC_ReportError(r, "Error: the range is incorrect for SMEM.");
    return 0;
  }
  // Compared as unsigned so that addresses from 0x80000000 up count as high, not negative.
  if (static_cast<uint32_t>(low.lval) > static_cast<uint32_t>(high.lval)) {
    SC_ReportError(r, "Error: low address is greater than high address");
    return 0;
  }
  if (endTest && !AtEnd(r)) {
    SC_ReportError(r, "Error: not allowed end of line");
    return 0;
  }
  Argument arg;
  arg.first = low.lval;
  // The typed high address is inclusive but the request's end is exclusive: 0x10F is sent as
  // 0x110. Adding as unsigned lets 0xFFFFFFFF wrap to 0, and Execute's subtraction turns it back.
  arg.second = static_cast<int32_t>(static_cast<uint32_t>(high.lval) + 1);
  if (CDisassView *view = Self(c)->View())
    view->ExecuteRequest(REQ_SMEM, &arg, 0);
  return 1;
}

int CmdVer(Component *, tagSC_Reader *) {
  DisplayVersionInfo("Assembly", kAssemblyVersion);
  return 1;
}

int CmdSpc(Component *c, tagSC_Reader *r) {
  r->token = DSC_Scan(r);
  return ReadSpc(c, r, true);
}

int CmdSmem(Component *c, tagSC_Reader *r) {
  r->token = DSC_Scan(r);
  return ReadSmem(c, r, true);
}

int CmdSrange(Component *c, tagSC_Reader *r) {
  r->token = DSC_Scan(r);
  ExpVal low{}, high{};
  if (!DSC_Range(r, low, high, 0, QualIdentEval)) {
    if (!r->errorReported)
      SC_ReportError(r, "Error: the range is incorrect");
    return 0;
  }
  if (!AtEnd(r)) {
    SC_ReportError(r, "Error: not allowed end of line");
    return 0;
  }
  Argument arg;
  arg.first = low.lval;
  arg.second = high.lval;
  if (CDisassView *view = Self(c)->View())
    view->ExecuteRequest(REQ_SRANGE, &arg, 0);
  return 1;
}

// Reads comma-separated settings and applies each as soon as it is read, so those before a faulty
// one stay in effect. An empty list and a trailing comma are both accepted.
int CmdAttributes(Component *c, tagSC_Reader *r) {
  r->token = DSC_Scan(r);
  for (;;) {
    if (r->token != SC_IDENT) {
      if (AtEnd(r))
        return 1;
      SC_ReportError(r, "Error: unknown command in the list of available commands for ATTRIBUTES.");
      return 0;
    }
    // The index returned follows this order, from 0 for adr to 5 for toppc; the tests below and
    // kMissing depend on it.
    char keywords[] = "adr|smem|spc|code|absadr|toppc";
    int which = DSC_WhichSelection(r, keywords);
    if (which < 0) {
      SC_ReportError(r, "Error: unknown command; ADR or SMEM or SPC or CODE or ABSADR or TOPPC expected.");
      return 0;
    }
    r->token = DSC_Scan(r);
    if (which == 0 || which == 3 || which == 4) {
      // Indexed by keyword, so the unused places for smem and spc are filled with empty strings.
      static const char *const kMissing[] = {"Error: ON or OFF expected after ADR.", "", "",
                                             "Error: ON or OFF for CODE expected.",
                                             "Error: ON or OFF for ABSADR expected."};
      if (r->token != SC_IDENT) {
        SC_ReportError(r, kMissing[which]);
        return 0;
      }
      char onOff[] = "off|on";
      int on = DSC_WhichSelection(r, onOff);
      if (on < 0)
        return 0;
      Self(c)->SetOption(which == 0 ? ID_ASM_ADR : which == 3 ? ID_ASM_CODE : ID_ASM_ABSADR, on == 1);
      r->token = DSC_Scan(r);
    } else if (which == 1) {
      if (!ReadSmem(c, r, false))
        return 0;
    } else if (which == 2) {
      if (!ReadSpc(c, r, false))
        return 0;
    } else {
      ExpVal value{};
      if (!EE_Expression(r, value, QualIdentEval)) {
        if (!r->errorReported)
          SC_ReportError(r, "Error: number or constant expression for TOPPC expected.");
        return 0;
      }
      // Sets the top directly instead of using GoTo, so a restored layout begins at exactly this
      // address even if it was already visible.
      if (CDisassView *view = Self(c)->View())
        view->SetTop(static_cast<uint32_t>(value.lval));
    }
    if (r->token == SC_COMMA) {
      r->token = DSC_Scan(r);
      continue;
    }
    if (AtEnd(r))
      return 1;
    SC_ReportError(
        r, "Error: missing comma or unknown command after ADR or SMEM or SPC or CODE or ABSADR or TOPPC.");
    return 0;
  }
}

// Declared ahead because the table names CmdHelp and CmdHelp in turn passes the table.
int CmdHelp(Component *c, tagSC_Reader *r);

const Disp_CmdTableH kCommands[] = {
    {"VER", CmdVer, "-"},
    {"SRANGE", CmdSrange, "-"},
    {"SPC", CmdSpc, "Shows the specified address"},
    {"SMEM", CmdSmem, "Shows a memory range"},
    {"ATTRIBUTES", CmdAttributes, "Sets up the display"},
    {"HELP", CmdHelp, "-"},
    {"", nullptr, nullptr},
};

int CmdHelp(Component *c, tagSC_Reader *r) { return WC_ShowHelp(c, r, "Assembly", kCommands); }

} // namespace

AssemblyComponent::AssemblyComponent() : WindowComponent("Assembly") {
  auto *menu = new MenuModel;
  MenuModel *popup = menu->AppendPopup("&Assembly");
  popup->Append(MENU_STRING, ID_ASM_ADDRESS, "&Address...");
  popup->Append(MENU_STRING, ID_ASM_CODE, "Display &Code");
  popup->Append(MENU_STRING, ID_ASM_ADR, "&Display Adr");
  // Starts checked to match the view's initial showAbsolute_; the other two options start off.
  popup->Append(MENU_STRING | MENU_CHECKED, ID_ASM_ABSADR, "Display A&bsolute Address");
  TakeMenu(menu);
}

CTervalaView *AssemblyComponent::GetView() { return View(); }

// The menu and the log are updated even without a view. The logged text has the form of the
// ATTRIBUTES command, such as "attributes code on".
void AssemblyComponent::SetOption(uint32_t id, bool on) {
  if (CDisassView *view = View())
    view->SetOption(id, on);
  menu_->Check(id, on);
  const char *word = id == ID_ASM_CODE ? "code" : id == ID_ASM_ADR ? "adr" : "absadr";
  char line[96];
  std::snprintf(line, sizeof line, "%s < attributes %s %s", Name(), word, on ? "on" : "off");
  LogCmd(line);
}

int AssemblyComponent::Execute(int request, Argument *arg) {
  if (request == WC_REQ_IS_WINDOW) // the host asks whether this is a window it may host
    return WindowComponent::Execute(request, arg);
  if (!arg)
    return 0;
  // The guarded pointer turns null when Qt destroys the view; the base class's plain pointer is
  // then cleared so that it does not dangle.
  CDisassView *view = View();
  if (!view)
    view_ = nullptr;
  // These two are handed to the base class before the target test, so they work with no target
  // loaded.
  switch (request) {
  case REQ_OWNER:
  case REQ_SAVE_LAYOUT:
    WindowComponent::Execute(request, arg);
    return 1;
  default:
    break;
  }
  if (!view || !HaveTarget())
    return 1;
  uint32_t first = static_cast<uint32_t>(arg->first);
  switch (request) {
  // The argument is a call frame number, not an address; 0 is handled as the frame at the current
  // program counter.
  case REQ_SPROC: {
    SymbolTable *table = GetTheSymbolTable();
    CallFrame *frame = table ? table->GetCallFrame(arg->first) : nullptr;
    uint32_t pc = 0;
    if (!frame || !frame->GetPC(GetTheTarget(), &pc))
      return 1;
    if (arg->first == 0) {
      view->GoTo(pc);
      view->SetRangeMark(pc, pc);
      view->WriteHeading(pc);
    } else {
      // A caller's frame runs in its call, which ends just before the return address.
      uint32_t call = pc - 1;
      frame->GetCodeAddress(GetTheTarget(), &call);
      // Starts as the call address itself, so the mark still covers one address if GetPrevInstr
      // stores nothing.
      uint32_t start = call;
      table->GetPrevInstr(call, &start);
      view->GoTo(start);
      view->SetRangeMark(start, call);
      // The call shown is the caller's: the heading names its procedure, not the program counter's.
      view->WriteHeading(start);
    }
    break;
  }
  case REQ_SPC:
  case REQ_SHOW_CODE:
    view->GoTo(first);
    view->SetRangeMark(first, first);
    break;
  case REQ_SRANGE:
    view->GoTo(first);
    view->SetRangeMark(first, static_cast<uint32_t>(arg->second) - 1);
    break;
  case REQ_SMEM: {
    // Marks are tested against line start addresses. With an instruction at 0x100 and a range from
    // 0x102, its line would stay unmarked, so the range is widened to the instruction's start.
    uint32_t start = view->Doc().FindStart(GetTheCpu(), GetTheSymbolTable(), first, true);
    view->GoTo(start);
    view->SetRangeMark(start, static_cast<uint32_t>(arg->second) - 1);
    break;
  }
  default:
    break;
  }
  return 1;
}

int AssemblyComponent::Execute(const char *command) { return ExecCommandTableH(this, command, kCommands); }

// The names match the ATTRIBUTES keywords. Without a view the view's initial settings are written:
// ADR and CODE off, ABSADR on.
void AssemblyComponent::SaveAttributes(int h) {
  CDisassView *view = View();
  WNCMD_SaveOptions(h, "ADR", view && view->Option(ID_ASM_ADR) ? 1 : 0, "off|on", 1);
  WNCMD_SaveOptions(h, "CODE", view && view->Option(ID_ASM_CODE) ? 1 : 0, "off|on", 1);
  WNCMD_SaveOptions(h, "ABSADR", !view || view->Option(ID_ASM_ABSADR) ? 1 : 0, "off|on", 1);
  Argument arg;
  arg.first = view ? static_cast<int32_t>(view->Top()) : 0;
  WNCMD_SavePC_MEM_STR_VALUE(h, "TOPPC", WNCMD_ADDRESS, &arg, 0);
}

void AssemblyComponent::ApplyFontAndColours() {
  if (!View())
    return;
  WindowComponent::ApplyFontAndColours();
}

void AssemblyComponent::Update(int event, Argument *arg) {
  CDisassView *view = View();
  if (!view) {
    view_ = nullptr;
    WindowComponent::Update(event, arg);
    return;
  }
  switch (event) {
  case EV_SYMBOLS_LOADED:
  case EV_TARGET_CHANGED:
  case EV_APPLICATION_LOADED:
    view->ClearRangeMark();
    view->ShowPC();
    return;
  case EV_CONTROLPOINTS_CHANGED:
    view->ClearRangeMark();
    // The first line is already at the top, so this does not scroll; it only refreshes the program
    // counter's mark.
    if (!view->Doc().lines.empty())
      view->GoTo(view->Doc().lines.front());
    view->update();
    return;
  case EV_TARGET_STOPPED: {
    view->ClearRangeMark();
    uint32_t pc = 0;
    if (TargetPC(&pc))
      view->GoTo(pc);
    // Without a program counter (the link lost) the heading names no procedure, as the others show none.
    view->WriteHeading();
    return;
  }
  case EV_FONT_CHANGED:
  case EV_BKCOLOR_CHANGED:
    // Every stored layout ends with the font and the background: they change how the lines look, not
    // which ones are shown, or the layout's TOPPC would be lost to the program counter.
    view->ClearRangeMark();
    WindowComponent::Update(event, arg);
    view->ShowAgain();
    return;
  case EV_MEMORY_CHANGED:
    // The emptiness test must come before back() is called below.
    if (arg && !view->Doc().lines.empty() && static_cast<uint32_t>(arg->first) >= view->Top()) {
      uint32_t last = view->Doc().lines.back();
      if (static_cast<uint32_t>(arg->second) <= last + 1) {
        ++view->memoryRepaints;
        // A repaint is enough to show new bytes, because OnDraw decodes the lines afresh.
        view->update();
      }
    }
    return;
  default:
    WindowComponent::Update(event, arg);
  }
}

void AssemblyComponent::OpenView(CFrameWnd *frame, CHeadLineView *headLine, int *, QSplitter **splitterSlot) {
  auto *view = new CDisassView(frame->ViewParent());
  viewGuard_ = view;
  AttachView(frame, view, splitterSlot);
  // The heading and its field must exist before ShowPC at the end, which writes the procedure name
  // into field 0.
  view->SetHeadLine(headLine);
  if (headLine)
    headLine->InsertField(0, 15, 0);
  view->show();
  view->OnInitialUpdate();
  frame->InitialUpdateFrame();
  view->ShowPC();
}
