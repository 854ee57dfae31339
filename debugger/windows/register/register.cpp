#include "debugger/windows/register/register.h"

#include <QApplication>
#include <QKeyEvent>
#include <QScrollBar>
#include <QSignalBlocker>

#include <algorithm>
#include <cstdio>

#include "debugger/base/argreaders.h"
#include "debugger/base/cmdlog.h"
#include "debugger/base/cpu.h"
#include "debugger/base/dispatch.h"
#include "debugger/base/evaluator.h"
#include "debugger/base/layoutlines.h"
#include "debugger/base/scanner.h"
#include "debugger/base/target.h"

namespace {

constexpr COLORREF kButtonFace = 0xF0F0F0;
constexpr COLORREF kGrey = 0x808080;
constexpr COLORREF kWhite = 0xFFFFFF;

COLORREF PanelBackground(COLORREF colour) {
  return colour == 0xFFFFFF || colour == 0x2FFFFFF ? kButtonFace : colour;
}

} // namespace

// ---- RegisterEdit ----

RegisterEdit::RegisterEdit(CRegisterView *view) : QLineEdit(view), view_(view) {
  setAlignment(Qt::AlignRight);
  setFrame(false);
  hide();
}

bool RegisterEdit::event(QEvent *event) {
  // Tab belongs to the editor, not to the focus chain.
  if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Tab) {
    keyPressEvent(static_cast<QKeyEvent *>(event));
    return true;
  }
  return QLineEdit::event(event);
}

void RegisterEdit::keyPressEvent(QKeyEvent *event) {
  switch (event->key()) {
  case Qt::Key_Escape:
    view_->CancelEditor();
    return;
  case Qt::Key_Return:
  case Qt::Key_Enter:
    view_->CommitEditor();
    view_->setFocus();
    return;
  case Qt::Key_Tab:
    view_->TabToNext();
    return;
  default:
    break;
  }
  QString typed = event->text().toUpper();
  if (!typed.isEmpty() && typed[0].isPrint()) {
    insert(typed);
    return;
  }
  QLineEdit::keyPressEvent(event);
}

void RegisterEdit::focusOutEvent(QFocusEvent *event) {
  QLineEdit::focusOutEvent(event);
  if (isVisible() && !cancelled)
    view_->CommitEditor();
}

// ---- CRegisterView ----

CRegisterView::CRegisterView(QWidget *parent) : CTervalaView(parent) {
  editor_ = new RegisterEdit(this);
  for (QScrollBar **bar : {&vbar_, &hbar_}) {
    bool vertical = bar == &vbar_;
    *bar = new QScrollBar(vertical ? Qt::Vertical : Qt::Horizontal, this);
    (*bar)->hide();
    QObject::connect(*bar, &QScrollBar::valueChanged, this, [this, vertical](int value) {
      if (value != (vertical ? vpos_ : hpos_))
        OnScroll(vertical ? WV_VSCROLL : WV_HSCROLL, SB_THUMBPOSITION, value);
    });
  }
}

RegisterBars CRegisterView::Bars() const {
  return REG_Bars(width(), height(), doc_.width, RowHeight() * (doc_.maxRow + 1), vbar_->sizeHint().width(),
                  hbar_->sizeHint().height());
}

void CRegisterView::UpdateBars() {
  RegisterBars bars = Bars();
  if (!bars.vertical)
    vpos_ = 0;
  if (!bars.horizontal)
    hpos_ = 0;
  int barWidth = vbar_->sizeHint().width(), barHeight = hbar_->sizeHint().height();
  if (bars.vertical) {
    vbar_->setGeometry(width() - barWidth, 0, barWidth, bars.clientHeight);
    QSignalBlocker block(vbar_);
    vbar_->setRange(0, doc_.maxRow);
    vbar_->setPageStep(std::max(1, bars.clientHeight / std::max(1, RowHeight())));
    vbar_->setValue(vpos_);
  }
  if (bars.horizontal) {
    hbar_->setGeometry(0, height() - barHeight, bars.clientWidth, barHeight);
    QSignalBlocker block(hbar_);
    hbar_->setRange(0, MaxColumnPos());
    hbar_->setPageStep(std::max(1, bars.clientWidth / std::max(1, ColumnWidth())));
    hbar_->setValue(hpos_);
  }
  vbar_->setVisible(bars.vertical);
  hbar_->setVisible(bars.horizontal);
}

void CRegisterView::resizeEvent(QResizeEvent *) { UpdateBars(); }

void CRegisterView::BuildLayout() {
  CancelEditor();
  editor_->field = -1;
  doc_.Build(GetTheCpu());
  vpos_ = hpos_ = 0;
  Relayout();
}

void CRegisterView::Relayout() {
  ComputeFontMetrics();
  doc_.Layout(metrics_, doc_.format, RowHeight());
  UpdateBars();
  update();
}

void CRegisterView::SetFormat(int format) {
  if (format == doc_.format)
    return;
  doc_.SetFormat(format);
  Relayout();
}

void CRegisterView::RefreshValues() {
  CancelEditor();
  CPU *cpu = GetTheCpu();
  if (!cpu) {
    doc_.Clear();
    update();
    return;
  }
  if (doc_.Refresh(cpu))
    update();
}

void CRegisterView::OpenEditor(int index) {
  if (index < 0 || index >= static_cast<int>(doc_.fields.size()) || doc_.fields[index].IsBits())
    return;
  const RegisterField &f = doc_.fields[index];
  int rowHeight = RowHeight();
  if (f.row < vpos_)
    vpos_ = f.row;
  while (f.row - vpos_ >= std::max(1, (ClientHeight() - 2) / std::max(1, rowHeight)) && vpos_ < doc_.maxRow)
    ++vpos_;
  editor_->field = index;
  editor_->cancelled = false;
  editor_->setMaxLength(std::max(1, f.digits));
  editor_->setText(QString::fromStdString(f.text));
  int dx = hpos_ * std::max(1, ColumnWidth()), dy = vpos_ * rowHeight;
  editor_->setGeometry(f.boxLeft - dx + 1, f.top - dy + 1, f.boxWidth - 2, f.height - 2);
  if (font_)
    editor_->setFont(*font_);
  editor_->setStyleSheet(QString("background: %1").arg(ColourOf(backgroundColour_).name()));
  editor_->selectAll();
  editor_->show();
  editor_->setFocus();
  update();
}

void CRegisterView::CommitEditor() {
  int index = editor_->field;
  if (!editor_->isVisible() || index < 0 || index >= static_cast<int>(doc_.fields.size()))
    return;
  // A character that is no digit of the format makes the value 0, as an emptied text does.
  uint32_t value = 0;
  if (!CRegisterDoc::ParseValue(editor_->text().toStdString(), doc_.format, &value))
    value = 0;
  editor_->cancelled = true; // the hide below moves the focus
  editor_->hide();
  doc_.Write(GetTheCpu(), index, value);
  update();
}

void CRegisterView::CancelEditor() {
  if (!editor_->isVisible())
    return;
  editor_->cancelled = true;
  editor_->hide();
  setFocus();
}

void CRegisterView::TabToNext() {
  int index = editor_->field;
  CommitEditor();
  if (index >= 0)
    OpenEditor(doc_.fields[index].next);
}

// Only what the window shows can be hit: not a row scrolled above it, whose fields reach into the margin.
int CRegisterView::FieldAt(int x, int y) const {
  int index = doc_.HitField(FieldX(x), FieldY(y));
  return index >= 0 && doc_.fields[index].row >= vpos_ ? index : -1;
}

int CRegisterView::ValueAt(int x, int y, int *letter) const {
  int index = doc_.HitValue(FieldX(x), FieldY(y), letter);
  return index >= 0 && doc_.fields[index].row >= vpos_ ? index : -1;
}

int CRegisterView::CanScrollHorizontally() { return Bars().horizontal ? 1 : 0; }

int CRegisterView::CanScrollVertically() { return Bars().vertical ? 1 : 0; }

int CRegisterView::MaxColumnPos() const { return doc_.width / std::max(1, ColumnWidth()); }

void CRegisterView::ScrollToRow(int row) {
  vpos_ = std::clamp(row, 0, doc_.maxRow);
  UpdateBars();
  update();
}

void CRegisterView::ScrollToColumn(int column) {
  hpos_ = std::clamp(column, 0, MaxColumnPos());
  UpdateBars();
  update();
}

void CRegisterView::OnScroll(int bar, int code, int position) {
  bool vertical = bar == WV_VSCROLL;
  int &pos = vertical ? vpos_ : hpos_;
  int max = vertical ? doc_.maxRow : MaxColumnPos();
  int visible =
      vertical ? ClientHeight() / std::max(1, RowHeight()) : ClientWidth() / std::max(1, ColumnWidth());
  int page = std::max(1, visible - 1);
  switch (code) {
  case SB_LINEUP:
    pos -= 1;
    break;
  case SB_LINEDOWN:
    pos += 1;
    break;
  case SB_PAGEUP:
    pos -= page;
    break;
  case SB_PAGEDOWN:
    pos += page;
    break;
  case SB_THUMBPOSITION:
  case SB_THUMBTRACK:
    pos = position;
    break;
  case SB_TOP:
    pos = 0;
    break;
  case SB_BOTTOM:
    pos = max;
    break;
  default:
    return;
  }
  pos = std::clamp(pos, 0, max);
  UpdateBars();
  update();
}

int CRegisterView::BeginDrag(int x, int y, int *offers) {
  int index = FieldAt(x, y);
  if (index < 0)
    return 0;
  dragValue_ = doc_.fields[index].value;
  offers[0] = REQ_SPC;
  offers[1] = 0;
  return 1;
}

void CRegisterView::OnDrop(int, CTervalaView *target, int, int, int, int) {
  if (!target)
    return;
  Argument arg;
  arg.first = static_cast<int32_t>(dragValue_);
  target->ExecuteRequest(REQ_SPC, &arg, 1);
}

int CRegisterView::AcceptDrop(int x, int y, int *offers, int *chosen) {
  if (FieldAt(x, y) < 0)
    return 0;
  for (int i = 0; offers[i]; ++i)
    if (offers[i] == REQ_SPC || offers[i] == REQ_SRANGE || offers[i] == REQ_SMEM || offers[i] == REQ_WRITE) {
      *chosen = offers[i];
      dropX_ = x;
      dropY_ = y;
      return 1;
    }
  return 0;
}

int CRegisterView::ExecuteRequest(int request, Argument *arg, intptr_t) {
  if (request != REQ_SPC && request != REQ_SRANGE && request != REQ_SMEM && request != REQ_WRITE)
    return 0;
  // The point of the drop that carries this request.
  int index = dropX_ < 0 ? -1 : FieldAt(dropX_, dropY_);
  dropX_ = dropY_ = -1;
  if (!arg || index < 0 || !GetTheCpu())
    return 0;
  int written = doc_.Write(GetTheCpu(), index, static_cast<uint32_t>(arg->first));
  update();
  return written >= 0 ? 1 : 0;
}

void CRegisterView::OnKeyClick(unsigned key, int x, int y) {
  if (key != 'a' && key != 'A')
    return;
  int index = FieldAt(x, y);
  Context *context = GetTheContext();
  if (index < 0 || !context)
    return;
  Argument arg;
  arg.first = static_cast<int32_t>(doc_.fields[index].value);
  context->Execute(REQ_SPC, &arg);
}

bool CRegisterView::OnCommand(uint32_t id) {
  if (id != ID_REG_BIN && id != ID_REG_HEX)
    return CTervalaView::OnCommand(id);
  if (auto *component = static_cast<RegisterComponent *>(component_))
    component->ChooseFormat(id == ID_REG_BIN ? REG_FORMAT_BIN : REG_FORMAT_HEX);
  else
    SetFormat(id == ID_REG_BIN ? REG_FORMAT_BIN : REG_FORMAT_HEX);
  return true;
}

void CRegisterView::OnUpdate(int hint) {
  CTervalaView::OnUpdate(hint);
  Relayout();
}

void CRegisterView::LButtonDblClk(int x, int y) {
  int letter = -1;
  int index = ValueAt(x, y, &letter);
  if (index < 0)
    return;
  if (doc_.fields[index].IsBits()) {
    if (letter >= 0 && doc_.ToggleBit(GetTheCpu(), index, letter) != 0)
      update();
    return;
  }
  OpenEditor(index);
}

void CRegisterView::OnDraw(TextPainter &painter, int, int) {
  painter.Fill(0, 0, width(), height(), backgroundColour_);
  if (!CanScrollVertically())
    vpos_ = 0;
  if (!CanScrollHorizontally())
    hpos_ = 0;
  DrawPanel(painter, hpos_ * std::max(1, ColumnWidth()), vpos_ * RowHeight(), vpos_);
  // The bars cover the panel's edges but not the corner between them: the panel scrolls under it.
  RegisterBars bars = Bars();
  if (bars.vertical && bars.horizontal)
    painter.Fill(bars.clientWidth, bars.clientHeight, width() - bars.clientWidth,
                 height() - bars.clientHeight, kButtonFace);
}

void CRegisterView::PrintPage(TextPainter &painter, int, int width, int height) {
  painter.Fill(0, 0, width, height, backgroundColour_);
  DrawPanel(painter, 0, 0, 0);
}

void CRegisterView::DrawPanel(TextPainter &painter, int dx, int dy, int firstRow) {
  for (const RegisterField &f : doc_.fields) {
    // A row scrolled above the window is not drawn: the margin over the first row it shows would hold
    // the bottom of that row's boxes and letters.
    if (f.row < firstRow)
      continue;
    int top = f.top - dy;
    painter.Text(f.left - dx, top, f.name, textColour_, backgroundColour_);
    if (f.IsBits()) {
      int count = static_cast<int>(f.letters.size());
      for (int i = count - 1; i >= 0; --i) {
        uint32_t bit = 1u << (count - 1 - i);
        bool one = (f.value & bit) != 0;
        // A flag the last change turned is marked like a changed register.
        COLORREF colour = f.changed && (f.changedBits & bit) ? fourthColour_ : one ? 0 : kGrey;
        painter.Text(doc_.LetterLeft(f, i) - dx, top, std::string(1, f.letters[i]), colour,
                     backgroundColour_);
      }
      continue;
    }
    int left = f.boxLeft - dx;
    painter.Fill(left, top, f.boxWidth, f.height, backgroundColour_);
    painter.Line(left, top, left + f.boxWidth - 1, top, kGrey);
    painter.Line(left, top, left, top + f.height - 1, kGrey);
    painter.Line(left, top + f.height - 1, left + f.boxWidth - 1, top + f.height - 1, kWhite);
    painter.Line(left + f.boxWidth - 1, top, left + f.boxWidth - 1, top + f.height - 1, kWhite);
    int textWidth = metrics_.TextWidth(f.text);
    painter.Text(left + f.boxWidth - textWidth - 1, top, f.text, f.changed ? fourthColour_ : textColour_,
                 backgroundColour_);
  }
}

// ---- RegisterComponent ----

namespace {

int CmdVer(Component *, tagSC_Reader *) {
  DisplayVersionInfo("Register", kRegisterVersion);
  return 1;
}

int ScrollSetting(RegisterComponent *self, tagSC_Reader *r, bool vertical) {
  const char *word = vertical ? "VSCROLLPOS" : "HSCROLLPOS";
  r->token = DSC_Scan(r);
  ExpVal value{};
  if (!EE_Expression(r, value, nullptr)) {
    if (!r->errorReported)
      SC_ReportError(
          r, (std::string("Error: number or constant expression expected for ") + word + ".").c_str());
    return 0;
  }
  CRegisterView *view = self->View();
  if (!GetTheTarget() || !GetTheCpu() || !view)
    return 1;
  int32_t position = value.isFloat ? static_cast<int32_t>(value.dval) : value.lval;
  if (position < 0) {
    CL_Error("%s", (std::string("Error: ") + word +
                    " cannot be executed because scroll position should be positive\n")
                       .c_str());
    return 1;
  }
  if (vertical ? !view->CanScrollVertically() : !view->CanScrollHorizontally()) {
    CL_Error("%s", (std::string("Error: ") + word + " cannot be executed because " +
                    (vertical ? "vertical" : "horizontal") + " scrollbar is not visible\n")
                       .c_str());
    return 1;
  }
  if (vertical)
    view->ScrollToRow(position);
  else
    view->ScrollToColumn(position);
  char line[128];
  std::snprintf(line, sizeof line, "%s < attributes %s %d", self->Name(), word,
                vertical ? view->VPos() : view->HPos());
  LogCmd(line);
  return 1;
}

int CmdAttributes(Component *component, tagSC_Reader *r) {
  auto *self = static_cast<RegisterComponent *>(component);
  r->token = DSC_Scan(r);
  for (;;) {
    if (r->token != SC_IDENT) {
      if (r->token == SC_EOL || r->token == SC_EOF)
        return 1;
      SC_ReportError(r, "Error: unknown command in the list of available commands for ATTRIBUTES.");
      return 0;
    }
    char keywords[] = "format|vscrollpos|hscrollpos";
    int which = DSC_WhichSelection(r, keywords);
    if (which < 0) {
      SC_ReportError(r, "Error: unknown command; FORMAT or VSCROLLPOS or HSCROLLPOS.");
      return 0;
    }
    if (which == 0) {
      r->token = DSC_Scan(r);
      if (r->token != SC_IDENT) {
        SC_ReportError(r, "Error: BIN or HEX expected for FORMAT.");
        return 0;
      }
      char formats[] = "bin|hex";
      int format = DSC_WhichSelection(r, formats);
      if (format < 0)
        return 0;
      if (self->View())
        self->View()->SetFormat(format == 0 ? REG_FORMAT_BIN : REG_FORMAT_HEX);
      if (self->Menu()) {
        self->Menu()->Check(ID_REG_BIN, format == 0);
        self->Menu()->Check(ID_REG_HEX, format == 1);
      }
      r->token = DSC_Scan(r);
    } else if (!ScrollSetting(self, r, which == 1)) {
      return 0;
    }
    if (r->token == SC_COMMA) {
      r->token = DSC_Scan(r);
      continue;
    }
    if (r->token == SC_EOL || r->token == SC_EOF)
      return 1;
    SC_ReportError(r, "Error: missing comma or unknown command after FORMAT or VSCROLLPOS or HSCROLLPOS.");
    return 0;
  }
}

int CmdHelp(Component *component, tagSC_Reader *r);

const Disp_CmdTableH kCommands[] = {
    {"VER", CmdVer, "-"},
    {"ATTRIBUTES", CmdAttributes, "Sets up the display"},
    {"HELP", CmdHelp, "-"},
    {"", nullptr, nullptr},
};

int CmdHelp(Component *component, tagSC_Reader *r) {
  return WC_ShowHelp(component, r, "Register", kCommands);
}

} // namespace

RegisterComponent::RegisterComponent() : WindowComponent("Register") {
  auto *menu = new MenuModel;
  MenuModel *popup = menu->AppendPopup("&Register");
  MenuModel *options = popup->AppendPopup("Options...");
  options->Append(MENU_STRING, ID_REG_BIN, "Bin");
  options->Append(MENU_STRING | MENU_CHECKED, ID_REG_HEX, "Hex");
  TakeMenu(menu);
}

RegisterComponent::~RegisterComponent() = default;

CTervalaView *RegisterComponent::GetView() { return View(); }

int RegisterComponent::Execute(int request, Argument *arg) {
  if (request == WC_REQ_IS_WINDOW) // the host asks whether this is a window it may host
    return WindowComponent::Execute(request, arg);
  if (request == REQ_OWNER || request == REQ_SAVE_LAYOUT) {
    if (!View())
      view_ = nullptr;
    WindowComponent::Execute(request, arg);
    return request == REQ_OWNER && arg && arg->answer == this ? 1 : 0;
  }
  return 0;
}

int RegisterComponent::Execute(const char *command) { return ExecCommandTableH(this, command, kCommands); }

void RegisterComponent::ChooseFormat(int format) {
  char line[96];
  std::snprintf(line, sizeof line, "%s < attributes format %s", Name(),
                format == REG_FORMAT_BIN ? "bin" : "hex");
  LogCmd(line);
  if (View())
    View()->SetFormat(format);
  menu_->Check(ID_REG_BIN, format == REG_FORMAT_BIN);
  menu_->Check(ID_REG_HEX, format == REG_FORMAT_HEX);
}

void RegisterComponent::SaveAttributes(int h) {
  CRegisterView *view = View();
  if (view && GetTheTarget() && GetTheCpu()) {
    Argument arg;
    if (view->HPos() > 0) {
      arg.first = view->HPos();
      WNCMD_SavePC_MEM_STR_VALUE(h, "HSCROLLPOS", WNCMD_NUMBER, &arg, 1);
    }
    if (view->VPos() > 0) {
      arg.first = view->VPos();
      WNCMD_SavePC_MEM_STR_VALUE(h, "VSCROLLPOS", WNCMD_NUMBER, &arg, 1);
    }
  }
  WNCMD_SaveOptions(h, "FORMAT", view && view->Format() == REG_FORMAT_BIN ? 0 : 1, "BIN|HEX", 0);
}

void RegisterComponent::ApplyFontAndColours() {
  CRegisterView *view = View();
  if (!view)
    return;
  WindowComponent::ApplyFontAndColours();
  view->SetBackgroundColour(PanelBackground(view->BackgroundColour()));
  view->Relayout();
}

void RegisterComponent::WriteCycleLine() {
  uint32_t count = 0;
  Target *target = GetTheTarget();
  if (target && GetTheCpu() && target->GetCycleCount(&count)) {
    char text[48];
    std::snprintf(text, sizeof text, "CPU Cycles:  %u", count);
    cycleLine_ = text;
  } else {
    cycleLine_.clear();
  }
  if (headLine_)
    headLine_->SetFieldText(1, cycleLine_.c_str(), 0);
}

void RegisterComponent::WriteCpuName() {
  CPU *cpu = GetTheCpu();
  if (headLine_)
    headLine_->SetFieldText(0, cpu ? cpu->Name() : "", 0);
}

void RegisterComponent::Update(int event, Argument *arg) {
  CRegisterView *view = View();
  if (!view) {
    view_ = nullptr;
    WindowComponent::Update(event, arg);
    return;
  }
  switch (event) {
  case EV_SYMBOLS_LOADED:
  case EV_TARGET_CHANGED:
  case EV_APPLICATION_LOADED:
    view->BuildLayout();
    WriteCpuName();
    WriteCycleLine();
    return;
  case EV_TARGET_STOPPED:
  case EV_REGISTERS_CHANGED:
    view->RefreshValues();
    if (!GetTheCpu())
      WriteCpuName();
    WriteCycleLine();
    return;
  case EV_TARGET_RESET:
    WriteCycleLine();
    return;
  default:
    WindowComponent::Update(event, arg);
  }
}

void RegisterComponent::OpenView(CFrameWnd *frame, CHeadLineView *headLine, int *, QSplitter **splitterSlot) {
  headLine_ = headLine;
  auto *view = new CRegisterView(frame->ViewParent());
  viewGuard_ = view;
  AttachView(frame, view, splitterSlot);
  view->SetHeadLine(headLine);
  view->SetBackgroundColour(kButtonFace);
  if (headLine) {
    headLine->InsertField(0, 10, 1);
    headLine->InsertField(1, 32, 0);
  }
  view->show();
  view->OnInitialUpdate();
  view->BuildLayout();
  WriteCpuName();
  WriteCycleLine();
  frame->InitialUpdateFrame();
}
