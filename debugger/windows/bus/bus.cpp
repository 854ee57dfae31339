// The component "Trace": its command table, requests, events and view.
#include "debugger/windows/bus/bus.h"

#include <QResizeEvent>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "debugger/base/argreaders.h"
#include "debugger/base/cmdlog.h"
#include "debugger/base/dispatch.h"
#include "debugger/base/evaluator.h"
#include "debugger/base/files.h"
#include "debugger/base/layoutlines.h"
#include "debugger/base/sysdep.h"
#include "debugger/base/target.h"
#include "debugger/base/uiservice.h"
#include "debugger/windows/bus/busdialogs.h"

namespace {

int gInstances = 0;
TraceComponent *gTrace = nullptr;

bool AtEnd(tagSC_Reader *r) { return r->token == SC_EOL || r->token == SC_EOF; }

int Fail(tagSC_Reader *r, const char *message) {
  if (!r->errorReported)
    SC_ReportError(r, message);
  return 0;
}

// Reads a command's numbers in decimal, whatever the session's default base.
struct DecimalBase {
  int saved = DSC_GetNumberBase();
  DecimalBase() { DSC_SetNumberBase(10); }
  ~DecimalBase() { DSC_SetNumberBase(saved); }
};

bool IsQuestion(tagSC_Reader *r) { return r->token == SC_QUESTION; }

CBusView *View() { return gTrace ? gTrace->View() : nullptr; }

int CmdVer(Component *, tagSC_Reader *r) {
  r->token = DSC_Scan(r);
  DisplayVersionInfo("Bus Analyzer", kTraceVersion);
  return 1;
}

int CmdGf(Component *, tagSC_Reader *r) {
  DecimalBase decimal;
  r->token = DSC_Scan(r);
  if (IsQuestion(r)) {
    CL_Printf("GF <frame>\n");
    return 1;
  }
  if (r->token != SC_NUMBER) {
    Fail(r, "number expected");
    if (AtEnd(r))
      CL_Error("Syntax: GF <frame>\n");
    return 0;
  }
  int32_t frame = static_cast<int32_t>(r->number);
  r->token = DSC_Scan(r);
  if (!AtEnd(r))
    return Fail(r, "Syntax error");
  // A frame past the recording is not there: the cursor is not moved to the last one instead.
  int32_t frames = std::max(BA_GetNumberOfFrames(), 0);
  if (frame < 0 || frame >= frames) {
    char message[96];
    if (frames > 0)
      std::snprintf(message, sizeof message, "Frame not found: frame %d does not exist (frames 0 to %d)",
                    frame, frames - 1);
    else
      std::snprintf(message, sizeof message, "Frame not found: the trace buffer is empty");
    return Fail(r, message);
  }
  CBusView *view = View();
  if (!(view ? view->GoTo(frame) : BUS_Engine().GoToFrame(frame)))
    return Fail(r, "Frame not found");
  return 1;
}

int CmdLt(Component *, tagSC_Reader *r) {
  DecimalBase decimal;
  r->token = DSC_Scan(r);
  if (IsQuestion(r)) {
    CL_Printf("\nLT [<range>]");
    return 1;
  }
  int32_t first = 0, last = 65535;
  if (!AtEnd(r)) {
    ExpVal from{}, to{};
    if (!DSC_Range(r, from, to, 0, QualIdentEval))
      return 1;
    first = from.lval;
    last = to.lval;
    if (!AtEnd(r))
      return 1;
  }
  if (Getlogf() == -1) {
    CL_Error("\nYou must at first call the LF command, then call the LT command.");
    return 1;
  }
  BusEngine &engine = BUS_Engine();
  std::string error;
  std::string text = engine.Listing(first, last, engine.Mode() != BUS_INSTRUCTIONS, &error);
  if (!error.empty())
    CL_Error("%s", error.c_str());
  else if (!text.empty())
    WriteInLog(text.c_str());
  return 1;
}

int CmdVa(Component *, tagSC_Reader *r) {
  r->token = DSC_Scan(r);
  if (IsQuestion(r)) {
    CL_Printf("VA MODE=(INS|MIX|GRAPH)\n");
    return 1;
  }
  if (AtEnd(r))
    return Fail(r, "Error: MODE = INS or MIX or GRAPH expected");
  if (r->token != SC_IDENT || !DSC_Same(r->text, "MODE"))
    return Fail(r, "MODE expected");
  r->token = DSC_Scan(r);
  if (r->token != SC_ASSIGN)
    return Fail(r, "Error: '=' expected");
  r->token = DSC_Scan(r);
  char list[] = "ins|mix|graph";
  int choice = DSC_WhichSelection(r, list);
  static const int kModes[] = {BUS_INSTRUCTIONS, BUS_TEXTUAL, BUS_GRAPHICAL};
  if (choice >= 0 && choice < 3)
    BUS_SelectMode(kModes[choice]);
  return 1;
}

int CmdHelp(Component *c, tagSC_Reader *r);

const Disp_CmdTableH kCommands[] = {
    {"VER", CmdVer, "-"},
    {"GF", CmdGf, "Moves the cursor to a specified frame in the trace buffer"},
    {"LT", CmdLt, "Logs the content of the bus analyzer trace buffer to the log file"},
    {"VA", CmdVa, "Selects the display format of the analyzer trace buffer"},
    {"HELP", CmdHelp, "-"},
    {"", nullptr, nullptr},
};

int CmdHelp(Component *c, tagSC_Reader *r) { return WC_ShowHelp(c, r, "Trace", kCommands); }

// Draws the engine's logical coordinates into the client area.
class ViewCanvas : public BusCanvas {
public:
  ViewCanvas(TextPainter &painter, const GraphicGeometry &g) : p_(painter), g_(g) {}
  int32_t X(int64_t x) const { return GraphicGeometry::ToClient(x, g_.originX); }
  int32_t Y(int64_t y) const { return GraphicGeometry::ToClient(y, g_.originY); }
  void Line(int32_t x1, int32_t y1, int32_t x2, int32_t y2, COLORREF colour) override {
    p_.Line(X(x1), Y(y1), X(x2), Y(y2), colour);
  }
  void Fill(int32_t x, int32_t y, int32_t w, int32_t h, COLORREF colour) override {
    p_.Fill(X(x), Y(y), w, h, colour);
  }
  void Text(int32_t x, int32_t y, const std::string &text, COLORREF colour, COLORREF background) override {
    p_.Text(X(x), Y(y), text, colour, background == kBusWindowBackground ? background_ : background);
  }
  void Invert(int32_t x, int32_t y, int32_t w, int32_t h) override { p_.Caret(X(x), Y(y), w, h); }
  void InverseText(int32_t x, int32_t y, int32_t w, int32_t h, int32_t tx, const std::string &text) override {
    p_.Fill(X(x), Y(y), w, h, 0);
    p_.Text(X(tx), Y(y), text, background_, 0);
  }
  COLORREF background_ = 0xFFFFFF;

private:
  TextPainter &p_;
  const GraphicGeometry &g_;
};

} // namespace

BusEngine &BUS_Engine() {
  static BusEngine engine;
  return engine;
}

void BUS_SelectMode(int mode) {
  static const char *const kCommandsOf[] = {"", "VA MODE=INS", "VA MODE=MIX", "VA MODE=GRAPH"};
  BusEngine &engine = BUS_Engine();
  engine.SetMode(mode);
  if (gTrace && gTrace->Menu()) {
    gTrace->Menu()->Check(ID_BUS_TEXTUAL, mode == BUS_TEXTUAL);
    gTrace->Menu()->Check(ID_BUS_GRAPHICAL, mode == BUS_GRAPHICAL);
    gTrace->Menu()->Check(ID_BUS_INSTRUCTIONS, mode == BUS_INSTRUCTIONS);
  }
  LogCmd(kCommandsOf[engine.Mode()]);
  if (CBusView *view = View())
    view->Refresh(false);
  else
    engine.Refresh(false);
}

int BUS_List(std::FILE *file, int32_t first, int32_t last, bool all) {
  if (!file)
    return 0;
  std::string error;
  std::string text = BUS_Engine().Listing(first, last, all, &error);
  if (!error.empty())
    CL_Error("%s", error.c_str());
  std::fwrite(text.data(), 1, text.size(), file);
  return 1;
}

// ---- CBusView ----

CBusView::CBusView(QWidget *parent) : CTervalaView(parent) {
  SetHelpContextFromArea(kBusMenuHelpTopic);
  // Both bars are always there; a drawing that fits leaves a bar without range.
  vbar_ = new QScrollBar(Qt::Vertical, this);
  vbar_->setObjectName(QStringLiteral("vbar"));
  hbar_ = new QScrollBar(Qt::Horizontal, this);
  hbar_->setObjectName(QStringLiteral("hbar"));
  ConnectBar(vbar_, WV_VSCROLL);
  ConnectBar(hbar_, WV_HSCROLL);
}

// The bar's actions become the scroll messages of the view; moving the thumb counts when it is let go.
void CBusView::ConnectBar(QScrollBar *bar, int which) {
  QObject::connect(bar, &QScrollBar::actionTriggered, this, [this, which](int action) {
    switch (action) {
    case QAbstractSlider::SliderSingleStepAdd:
      OnScroll(which, SB_LINEDOWN, 0);
      break;
    case QAbstractSlider::SliderSingleStepSub:
      OnScroll(which, SB_LINEUP, 0);
      break;
    case QAbstractSlider::SliderPageStepAdd:
      OnScroll(which, SB_PAGEDOWN, 0);
      break;
    case QAbstractSlider::SliderPageStepSub:
      OnScroll(which, SB_PAGEUP, 0);
      break;
    case QAbstractSlider::SliderToMinimum:
      OnScroll(which, SB_TOP, 0);
      break;
    case QAbstractSlider::SliderToMaximum:
      OnScroll(which, SB_BOTTOM, 0);
      break;
    default:
      break;
    }
  });
  QObject::connect(bar, &QScrollBar::sliderReleased, this,
                   [this, which, bar] { OnScroll(which, SB_THUMBPOSITION, bar->sliderPosition()); });
}

TraceComponent *CBusView::Trace() const { return static_cast<TraceComponent *>(GetComponent()); }

int CBusView::ClientWidth() const { return std::max(width() - vbar_->sizeHint().width(), 0); }

void CBusView::TakeClientSize() {
  GraphicGeometry &g = BUS_Engine().Geometry();
  int barWidth = vbar_->sizeHint().width(), barHeight = hbar_->sizeHint().height();
  vbar_->setGeometry(width() - barWidth, 0, barWidth, std::max(height() - barHeight, 0));
  hbar_->setGeometry(0, height() - barHeight, std::max(width() - barWidth, 0), barHeight);
  g.clientWidth = ClientWidth();
  g.clientHeight = std::max(height() - barHeight, 0);
  ComputeFontMetrics();
  BUS_Engine().SetMetrics(AverageWidth(), RowHeight());
}

void CBusView::SyncScrollBars() {
  const GraphicGeometry &g = BUS_Engine().Geometry();
  for (auto [bar, state] : {std::pair{vbar_, g.VerticalBar()}, std::pair{hbar_, g.HorizontalBar()}}) {
    QSignalBlocker block(bar);
    bar->setRange(0, state.range);
    bar->setPageStep(state.page);
    bar->setSliderPosition(state.position);
    bar->setValue(state.position);
  }
}

void CBusView::Refresh(bool reset) {
  TakeClientSize();
  BUS_Engine().Refresh(reset);
  SyncScrollBars();
  update();
}

int CBusView::GoTo(int32_t frame) {
  if (BA_GetNumberItems() <= 0 || !BUS_Engine().GoToFrame(frame))
    return 0;
  SyncScrollBars();
  update();
  return 1;
}

void CBusView::OnUpdate(int) { Refresh(true); }

void CBusView::resizeEvent(QResizeEvent *event) {
  CTervalaView::resizeEvent(event);
  TakeClientSize();
  BUS_Engine().Resized();
  SyncScrollBars();
  update();
}

void CBusView::OnDraw(TextPainter &painter, int, int) {
  const GraphicGeometry &g = BUS_Engine().Geometry();
  painter.Fill(0, 0, width(), height(), BackgroundColour());
  ViewCanvas canvas(painter, g);
  canvas.background_ = BackgroundColour();
  BUS_Engine().Paint(canvas);
}

// A scroll moves the pixels that stay visible and repaints the strip it uncovers; the header (or the
// titles of the timing diagram) stays where it is.
void CBusView::OnScroll(int bar, int code, int position) {
  GraphicGeometry &g = BUS_Engine().Geometry();
  GraphicGeometry::Change change = BUS_Engine().Scroll(bar, code, position);
  SyncScrollBars();
  if (g.NeedsRepaint(change)) {
    update();
    return;
  }
  for (const GraphicGeometry::Blit &blit : g.Blits(change))
    scroll(blit.dx, blit.dy, QRect(blit.x, blit.y, blit.width, blit.height));
}

// The keys scroll the drawing up and down only: Page Up and Down, Home and End, the Up and Down arrows.
void CBusView::KeyDown(unsigned key, bool ctrl) {
  if (drag_.ButtonDown()) {
    CTervalaView::KeyDown(key, ctrl);
    return;
  }
  static const struct {
    unsigned key;
    int code;
  } kKeys[] = {{VK_PRIOR, SB_PAGEUP}, {VK_NEXT, SB_PAGEDOWN}, {VK_END, SB_BOTTOM},
               {VK_HOME, SB_TOP},     {VK_UP, SB_LINEUP},     {VK_DOWN, SB_LINEDOWN}};
  for (const auto &k : kKeys)
    if (k.key == key)
      OnScroll(WV_VSCROLL, k.code, 0);
}

void CBusView::wheelEvent(QWheelEvent *event) {
  QPoint angle = event->angleDelta();
  bool sideways = angle.x() != 0 && angle.y() == 0;
  GraphicGeometry &g = BUS_Engine().Geometry();
  int bar = g.WheelBar(sideways, event->modifiers() & Qt::ShiftModifier);
  int32_t &rest = wheelRest_[bar == WV_HSCROLL ? 0 : 1];
  int32_t lines = GraphicGeometry::WheelLines(rest, sideways ? angle.x() : angle.y());
  for (int32_t i = 0; i < std::abs(lines); ++i)
    OnScroll(bar, lines > 0 ? SB_LINEDOWN : SB_LINEUP, 0);
  event->accept();
}

void CBusView::CharTyped(unsigned char c) {
  char upper = static_cast<char>(std::toupper(c));
  if (BUS_Engine().Key(upper)) {
    SyncScrollBars();
    update();
    return;
  }
  int32_t answer = BAM_MenuSelected(BAM_KEY, upper);
  if (answer >= 0)
    GoTo(answer);
  else
    SD_Beep();
}

void CBusView::LButtonDown(int x, int y) {
  CTervalaView::LButtonDown(x, y);
  tracking_ = true;
  BusEngine &engine = BUS_Engine();
  if (BA_GetNumberItems() <= 0)
    return;
  if (engine.InDragArea(x, y)) {
    if (engine.DragPress(x, y))
      update();
  } else if (engine.SelectAt(x, y) >= 0) {
    update();
  }
}

void CBusView::MouseMove(int x, int y, QPoint global) {
  CTervalaView::MouseMove(x, y, global);
  BusEngine &engine = BUS_Engine();
  if (!tracking_ || BA_GetNumberItems() <= 0)
    return;
  if (engine.Dragging()) {
    if (engine.DragMove(x, y))
      update();
    return;
  }
  int32_t frame = engine.SelectAt(x, y);
  if (frame >= 0) {
    BAM_MenuSelected(BAM_SHOW_LOCATION, frame);
    update();
  }
}

void CBusView::LButtonUp(int x, int y, QPoint global) {
  CTervalaView::LButtonUp(x, y, global);
  BusEngine &engine = BUS_Engine();
  bool dragged = tracking_ && engine.Dragging();
  if (dragged && engine.DragRelease(x, y))
    Refresh(false);
  else if (dragged)
    update();
  engine.DragCancel();
  tracking_ = false;
}

void CBusView::RButtonDown(int x, int y) {
  EndTracking();
  CTervalaView::RButtonDown(x, y);
}

void CBusView::LButtonDblClk(int x, int y) {
  EndTracking();
  CTervalaView::LButtonDblClk(x, y);
}

// The tracking ends with any other button: a drag ends without a move and its marker goes.
void CBusView::EndTracking() {
  tracking_ = false;
  if (BUS_Engine().Dragging()) {
    BUS_Engine().DragCancel();
    update();
  }
}

int CBusView::PrepareContextMenu(int x, int y, HMENU *menu) {
  popupX_ = x;
  popupY_ = y;
  CTervalaView::PrepareContextMenu(x, y, menu);
  MenuModel *popup = *menu && (*menu)->SubMenu(0) ? (*menu)->SubMenu(0) : nullptr;
  inserted_ = 0;
  if (popup) {
    if (BUS_Engine().Mode() == BUS_GRAPHICAL) {
      popup->Insert(0, MENU_SEPARATOR, 0, "");
      popup->Insert(0, MENU_STRING, ID_BUS_ZOOM_OUT, "Zoom out");
      popup->Insert(0, MENU_STRING, ID_BUS_ZOOM_IN, "Zoom in");
      inserted_ += 3;
    }
    popup->Insert(0, MENU_SEPARATOR, 0, "");
    popup->Insert(0, MENU_STRING, BAM_SHOW_LOCATION, "Show Location");
    popup->Insert(0, MENU_STRING, BAM_SET_TIME_BASE, "Set Time Base");
    inserted_ += 3;
  }
  return *menu != nullptr;
}

void CBusView::ReleaseContextMenu(HMENU *menu) {
  MenuModel *popup = *menu && (*menu)->SubMenu(0) ? (*menu)->SubMenu(0) : nullptr;
  for (; popup && inserted_ > 0; --inserted_)
    popup->RemoveAt(0);
  inserted_ = 0;
  CTervalaView::ReleaseContextMenu(menu);
}

bool CBusView::OnCommand(uint32_t id) {
  BusEngine &engine = BUS_Engine();
  switch (id) {
  case ID_BUS_TEXTUAL:
    BUS_SelectMode(BUS_TEXTUAL);
    return true;
  case ID_BUS_GRAPHICAL:
    BUS_SelectMode(BUS_GRAPHICAL);
    return true;
  case ID_BUS_INSTRUCTIONS:
    BUS_SelectMode(BUS_INSTRUCTIONS);
    return true;
  case ID_BUS_ITEMS:
    setEnabled(false);
    BUS_ItemsDialog(this);
    setEnabled(true);
    Refresh(true);
    return true;
  case ID_BUS_DUMP:
    setEnabled(false);
    BUS_DumpDialog(this);
    setEnabled(true);
    return true;
  case ID_BUS_GOTO:
    setEnabled(false);
    BUS_GoToDialog(this, this);
    setEnabled(true);
    return true;
  case ID_BUS_ZOOM_IN:
  case ID_BUS_ZOOM_OUT:
    if (engine.Mode() == BUS_GRAPHICAL && engine.ZoomBy(id == ID_BUS_ZOOM_IN ? 2 : -2)) {
      SyncScrollBars();
      update();
    }
    return true;
  case BAM_SET_TIME_BASE:
  case BAM_SHOW_LOCATION:
    if (BAM_MenuSelected(id, engine.FrameAt(popupX_, popupY_)) == -2)
      repaint();
    return true;
  default:
    if (id >= BAM_FIRST_TARGET_ID && id <= BAM_LAST_TARGET_ID) {
      int32_t answer = BAM_MenuSelected(id, engine.CurrentFrame());
      if (answer >= 0)
        GoTo(answer);
      return true;
    }
    return CTervalaView::OnCommand(id);
  }
}

void CBusView::PrintPage(TextPainter &painter, int, int width, int height) {
  // The display from its current position over a client area of the page's size.
  GraphicGeometry &g = BUS_Engine().Geometry();
  GraphicGeometry kept = g;
  g.clientWidth = width;
  g.clientHeight = height;
  painter.Fill(0, 0, width, height, BackgroundColour());
  ViewCanvas canvas(painter, g);
  canvas.background_ = BackgroundColour();
  BUS_Engine().Paint(canvas);
  g = kept;
  update();
}

// ---- TraceComponent ----

int TraceComponent::Instances() { return gInstances; }

TraceComponent::TraceComponent() : WindowComponent("Trace") {
  ++gInstances;
  gTrace = this;
  menu_ = new MenuModel;
  popup_ = menu_->AppendPopup("&Trace");
  popup_->Append(MENU_STRING | MENU_CHECKED, ID_BUS_TEXTUAL, "&Textual");
  popup_->Append(MENU_STRING, ID_BUS_GRAPHICAL, "&Graphical");
  popup_->Append(MENU_STRING, ID_BUS_INSTRUCTIONS, "&Instructions");
  popup_->Append(MENU_SEPARATOR, 0, "");
  popup_->Append(MENU_STRING, ID_BUS_ITEMS, "Items ...");
  popup_->Append(MENU_STRING, ID_BUS_DUMP, "Dump...");
  popup_->Append(MENU_STRING, ID_BUS_GOTO, "Go to Frame...");
  int mode = BUS_Engine().Mode();
  popup_->Check(ID_BUS_TEXTUAL, mode == BUS_TEXTUAL);
  popup_->Check(ID_BUS_GRAPHICAL, mode == BUS_GRAPHICAL);
  popup_->Check(ID_BUS_INSTRUCTIONS, mode == BUS_INSTRUCTIONS);
  menuHelpId_ = BUS_HelpId(kBusMenuHelpTopic);
  BAM_InstallMenu(popup_);
  // A new window builds the default layouts again.
  BUS_Engine().ForgetItems();
}

TraceComponent::~TraceComponent() {
  BAM_RemoveMenu(popup_);
  if (CBusView *view = View())
    view->SetComponent(nullptr);
  --gInstances;
  if (gTrace == this)
    gTrace = nullptr;
}

int TraceComponent::Execute(const char *command) { return ExecCommandTableH(this, command, kCommands); }

int TraceComponent::Execute(int request, Argument *arg) {
  if (!arg)
    return request == WC_REQ_IS_WINDOW ? WindowComponent::Execute(request, arg) : 0;
  switch (request) {
  case REQ_OWNER:
    return View() && arg->object == static_cast<void *>(View()) ? WindowComponent::Execute(request, arg) : 0;
  case REQ_SAVE_LAYOUT: {
    // The OPEN line names the library, so that a stored layout finds the window again; its mode follows.
    static const char *const kModeLines[] = {"", "Trace < VA MODE=INS\n", "Trace < VA MODE=MIX\n",
                                             "Trace < VA MODE=GRAPH\n"};
    if (SaveWindowAs(arg->first, this, "bus")) {
      const char *line = kModeLines[BUS_Engine().Mode()];
      FE_PutBytes(line, static_cast<int32_t>(std::strlen(line)), arg->first);
    }
    return 0;
  }
  case WC_REQ_IS_WINDOW:
    return WindowComponent::Execute(request, arg);
  default:
    return 0;
  }
}

void TraceComponent::Update(int event, Argument *arg) {
  CBusView *view = View();
  switch (event) {
  case EV_TRACE_FRAME:
    if (arg) {
      if (view)
        view->GoTo(arg->first);
      else
        BUS_Engine().GoToFrame(arg->first);
      break;
    }
    [[fallthrough]];
  case EV_TARGET_STOPPED:
    if (view)
      view->Refresh(true);
    else
      BUS_Engine().Refresh(true);
    break;
  case EV_FONT_CHANGED:
    WindowComponent::Update(event, arg);
    if (view) {
      view->Refresh(false);
      view->UpdateFramePanes();
    }
    break;
  default:
    WindowComponent::Update(event, arg);
    break;
  }
}

void TraceComponent::OpenView(CFrameWnd *frame, CHeadLineView *headLine, int *sizeKind,
                              QSplitter **splitterSlot) {
  auto *view = new CBusView(frame->ViewParent());
  viewGuard_ = view;
  AttachView(frame, view, splitterSlot);
  if (sizeKind)
    *sizeKind = WC_SIZE_KEEP;
  view->SetHeadLine(headLine);
  if (headLine)
    headLine->HideStrip();
  view->show();
  view->OnInitialUpdate();
  frame->InitialUpdateFrame();
}

Component *BUS_CreateComponent() {
  if (TraceComponent::Instances() > 0) {
    WN_MessageBox("Cannot open more than one Trace component", "Trace Error", MB_OK | MB_ICONEXCLAMATION);
    return nullptr;
  }
  Target *target = GetTheTarget();
  if (!target || target->GetTargetInfo(TI_BUS_TRACE, static_cast<int32_t *>(nullptr)) != 1) {
    WN_MessageBox("The connected Target does not support a Trace Component", "Trace Error",
                  MB_OK | MB_ICONEXCLAMATION);
    return nullptr;
  }
  return new (std::nothrow) TraceComponent;
}
