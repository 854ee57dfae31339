// The component "Source": its command table, requests and events.
#include <QFont>

#include <cstdio>
#include <cstring>

#include "debugger/base/argreaders.h"
#include "debugger/base/cmdlog.h"
#include "debugger/base/cpu.h"
#include "debugger/base/ctrlpt.h"
#include "debugger/base/dispatch.h"
#include "debugger/base/evaluator.h"
#include "debugger/base/helpids.h"
#include "debugger/base/layoutlines.h"
#include "debugger/base/symbols.h"
#include "debugger/base/target.h"
#include "debugger/windows/source/source.h"

SymbolTable *SRC_Symbols() { return GetTheSymbolTable(); }

bool SRC_GetPC(uint32_t &pc) {
  Target *target = GetTheTarget();
  return target && target->GetPC(&pc);
}

namespace {

const char *const kFindSyntax = "FIND '\"'<string>'\"' [;B] [;MC] [;WW]\n";

SourceComponent *Self(Component *component) { return static_cast<SourceComponent *>(component); }

// Hands a display request to the view (logging off), or straight to the component without a view.
void Request(Component *component, int request, Argument &arg) {
  CSrcView *view = Self(component)->View();
  if (view)
    view->ExecuteRequest(request, &arg, 0);
  else
    component->Execute(request, &arg);
}

bool AtEnd(tagSC_Reader *r) { return r->token == SC_EOL || r->token == SC_EOF; }

bool Fail(tagSC_Reader *r, const char *message) {
  if (!r->errorReported)
    SC_ReportError(r, message);
  return false;
}

// The reader shows the first error of a line only: after the end check's own "Syntax error" the
// handler's message goes unseen.
bool EndCheck(tagSC_Reader *r) {
  if (DSC_EndReached(r))
    return true;
  return Fail(r, "Error: not allowed end of line");
}

bool ReadValue(tagSC_Reader *r, ExpVal &value) {
  if (DSC_Expression(r, value, 0, QualIdentEval))
    return true;
  return Fail(r, "Error: number or constant expression expected");
}

// The commands' bodies; `end` asks for the end-of-line check (ATTRIBUTES items go without it). The token
// after the command word is current on entry.
bool DoSpc(Component *c, tagSC_Reader *r, bool end) {
  ExpVal value{};
  if (!ReadValue(r, value) || (end && !EndCheck(r)))
    return false;
  Argument arg;
  arg.first = value.lval;
  Request(c, REQ_SPC, arg);
  return true;
}

bool DoSmem(Component *c, tagSC_Reader *r, bool end) {
  ExpVal first{}, last{};
  if (!DSC_Range(r, first, last, 0, QualIdentEval))
    return Fail(r, "Error: incorrect range");
  if (uint32_t(last.lval) < uint32_t(first.lval))
    return Fail(r, "Error: low address is greater than high address");
  if (end && !EndCheck(r))
    return false;
  Argument arg;
  arg.first = first.lval;
  arg.second = last.lval;
  Request(c, REQ_SMEM, arg);
  return true;
}

bool DoSmod(Component *c, tagSC_Reader *r, bool end) {
  std::string name;
  if (!WC_ReadModuleName(r, name))
    return false;
  SymbolTable *table = SRC_Symbols();
  ItemInfo module;
  if (!table->GetModule(name.c_str(), &module) && !table->GetModuleSrc(name.c_str(), &module))
    return Fail(r, "Error: this is not a module of the application currently loaded");
  if (end && !EndCheck(r))
    return false;
  Argument arg;
  arg.text = name.c_str();
  Request(c, REQ_SMOD, arg);
  return true;
}

// 1 shown, 0 failed before, -1 the level does not exist.
int DoSproc(Component *c, tagSC_Reader *r, bool end) {
  Target *target = GetTheTarget();
  if (!target)
    return Fail(r, "Error: SPROC cannot be executed because no Target is set"), 0;
  if (!target->GetCpu())
    return Fail(r, "Error: SPROC cannot be executed because no CPU is loaded"), 0;
  ExpVal value{};
  if (!ReadValue(r, value) || (end && !EndCheck(r)))
    return 0;
  return Self(c)->ShowLevel(value.lval) ? 1 : -1;
}

int CmdVer(Component *, tagSC_Reader *) {
  DisplayVersionInfo("Source", kSourceVersion);
  return 1;
}

int CmdSpc(Component *c, tagSC_Reader *r) {
  r->token = DSC_Scan(r);
  return DoSpc(c, r, true);
}

int CmdSmem(Component *c, tagSC_Reader *r) {
  r->token = DSC_Scan(r);
  return DoSmem(c, r, true);
}

int CmdSmod(Component *c, tagSC_Reader *r) {
  r->token = DSC_Scan(r);
  return DoSmod(c, r, true);
}

int CmdSproc(Component *c, tagSC_Reader *r) {
  r->token = DSC_Scan(r);
  int shown = DoSproc(c, r, true);
  if (shown < 0)
    Fail(r, "Error: procedure stack level does not exist");
  return shown != 0;
}

int CmdFind(Component *c, tagSC_Reader *r) {
  r->token = DSC_Scan(r);
  if (r->token == SC_QUESTION) {
    DisplayString(kFindSyntax, DISP_RESPONSE);
    return 1;
  }
  if (AtEnd(r))
    return Fail(r, (std::string("Syntax: ") + kFindSyntax).c_str());
  if (r->token != SC_QUOTE)
    return Fail(r, "string expected");
  std::string text;
  for (;;) {
    int ch = SC_Get(r);
    if (ch == '\\') {
      ch = SC_Get(r);
      if (ch <= 0 || ch == '\n' || ch == '\r')
        return Fail(r, "Error: not allowed end of line");
      text += char(ch);
      continue;
    }
    if (ch <= 0 || ch == '\n' || ch == '\r')
      return Fail(r, "Error: not allowed end of line");
    if (ch == '"')
      break;
    if (text.size() < 1024)
      text += char(ch);
  }
  r->token = DSC_Scan(r);
  bool backward = false, matchCase = false, wholeWord = false;
  int stage = 0; // options only in the order B, MC, WW
  while (r->token == SC_SEMI) {
    r->token = DSC_Scan(r);
    if (r->token != SC_IDENT)
      return Fail(r, "Syntax error");
    if (DSC_Same(r->text, "B") && stage < 1) {
      backward = true;
      stage = 1;
    } else if (DSC_Same(r->text, "MC") && stage < 2) {
      matchCase = true;
      stage = 2;
    } else if (DSC_Same(r->text, "WW") && stage < 3) {
      wholeWord = true;
      stage = 3;
    } else {
      return Fail(r, "Syntax error");
    }
    r->token = DSC_Scan(r);
  }
  if (!EndCheck(r))
    return 0;
  if (CSrcView *view = Self(c)->View()) {
    view->lastMatchCase = matchCase;
    view->lastWholeWord = wholeWord;
    view->Find(text.c_str(), int(text.size()), !backward, matchCase, wholeWord, true);
  }
  return 1;
}

int CmdAttributes(Component *c, tagSC_Reader *r) {
  r->token = DSC_Scan(r);
  if (AtEnd(r))
    return 1;
  if (r->token != SC_IDENT)
    return Fail(r, "Error: unknown command in the list of available commands for ATTRIBUTES.");
  for (;;) {
    if (r->token != SC_IDENT)
      return Fail(r, "Error: unknown command; SPC or SMEM or SMOD or SPROC or MARKS expected.");
    std::string word = r->text;
    r->token = DSC_Scan(r);
    bool ok = true;
    if (DSC_Same(word.c_str(), "SPC")) {
      ok = DoSpc(c, r, false);
    } else if (DSC_Same(word.c_str(), "SMEM")) {
      ok = DoSmem(c, r, false);
    } else if (DSC_Same(word.c_str(), "SMOD")) {
      ok = DoSmod(c, r, false);
    } else if (DSC_Same(word.c_str(), "SPROC")) {
      int shown = DoSproc(c, r, false);
      if (shown < 0)
        Fail(r, "Error: SPROC cannot be executed because procedure stack level does not exist");
      ok = shown > 0;
    } else if (DSC_Same(word.c_str(), "MARKS")) {
      if (r->token == SC_IDENT && (DSC_Same(r->text, "ON") || DSC_Same(r->text, "OFF"))) {
        Self(c)->MarksAttribute(DSC_Same(r->text, "ON"));
        r->token = DSC_Scan(r);
      } else {
        ok = Fail(r, "Error: ON or OFF expected for MARKS.");
      }
    } else {
      return Fail(r, "Error: unknown command; SPC or SMEM or SMOD or SPROC or MARKS expected.");
    }
    if (!ok)
      return AtEnd(r) ? 1 : 0;
    if (AtEnd(r))
      return 1;
    if (r->token != SC_COMMA)
      return Fail(r, "Error: missing comma or unknown command after SPC or SMEM or SMOD or SPROC or MARKS.");
    r->token = DSC_Scan(r);
  }
}

int CmdHelp(Component *c, tagSC_Reader *r);

// The lines the window records, read back when a record is replayed.
int CmdSline(Component *c, tagSC_Reader *r) {
  r->token = DSC_Scan(r);
  ExpVal value{};
  if (!ReadValue(r, value) || !EndCheck(r))
    return 0;
  if (CSrcView *view = Self(c)->View()) {
    int row = 0, column = 0;
    if (view->MapSourcePosition(nullptr, value.lval - 1, 0, &row, &column, 1, nullptr, 0)) {
      view->SetTopRow(row);
      view->RecomputeScroll();
      view->update();
    }
  }
  return 1;
}

int FoldCommand(Component *c, tagSC_Reader *r, uint32_t one, uint32_t all) {
  r->token = DSC_Scan(r);
  uint32_t id = one;
  if (r->token == SC_STAR) {
    id = all;
    r->token = DSC_Scan(r);
  }
  if (!DSC_EndReached(r))
    return 0;
  if (CSrcView *view = Self(c)->View())
    view->Fold(id);
  return 1;
}

int CmdFold(Component *c, tagSC_Reader *r) { return FoldCommand(c, r, ID_SRC_FOLD, ID_SRC_FOLD_ALL); }
int CmdUnfold(Component *c, tagSC_Reader *r) { return FoldCommand(c, r, ID_SRC_UNFOLD, ID_SRC_UNFOLD_ALL); }

const Disp_CmdTableH kCommands[] = {
    {"VER", CmdVer, "-"},
    {"SPC", CmdSpc, "Highlights the statement corresponding to the code address"},
    {"SMEM", CmdSmem, "Highlights the statements corresponding to the code address range"},
    {"SMOD", CmdSmod, "Loads the corresponding module's source text"},
    {"SPROC", CmdSproc, "Highlights the statement of the procedure that is in the procedure chain"},
    {"FIND", CmdFind, "Searches an arbitrary pattern in the currently loaded source file"},
    {"ATTRIBUTES", CmdAttributes, "Sets up the display"},
    {"HELP", CmdHelp, "-"},
    {"SLINE", CmdSline, "-"},
    {"FOLD", CmdFold, "-"},
    {"UNFOLD", CmdUnfold, "-"},
    {"", nullptr, nullptr},
};

int CmdHelp(Component *c, tagSC_Reader *r) { return WC_ShowHelp(c, r, "Source", kCommands); }

} // namespace

// ---- SourceComponent ----

SourceComponent::SourceComponent() : WindowComponent("Source") {
  auto *menu = new MenuModel;
  MenuModel *popup = menu->AppendPopup("&Source");
  popup->Append(MENU_STRING, ID_SRC_OPEN_MODULE, "&Open Module...");
  popup->Append(MENU_STRING, ID_SRC_FIND, "&Find...");
  popup->Append(MENU_STRING, ID_SRC_MARKS, "&Marks");
  // The source window's menu has the help of its view's topic.
  TakeMenu(menu, 100);
}

SourceComponent::~SourceComponent() {
  if (CSrcView *view = View()) {
    view->SetComponent(nullptr);
    view->SetDocument(nullptr);
  }
}

int SourceComponent::Execute(const char *command) { return ExecCommandTableH(this, command, kCommands); }

bool SourceComponent::ShowFileOf(uint32_t address) {
  CSrcDoc *doc = Doc();
  SymbolTable *table = SRC_Symbols();
  if (!doc || !table)
    return false;
  char file[256] = "";
  int32_t line = 0, column = 0;
  if (!table->GetSourcePos(address, file, sizeof file, &line, &column)) {
    doc->currentFile.clear();
    doc->LoadFile("");
    return false;
  }
  if (doc->currentFile != file || !doc->loaded) {
    doc->currentFile = file;
    doc->LoadFile(file);
  }
  return doc->loaded;
}

bool SourceComponent::ShowRange(uint32_t start, uint32_t end, bool select) {
  CSrcView *view = View();
  if (!view || !ShowFileOf(start))
    return false;
  int from = 0, to = 0;
  if (!view->TextRangeOf(start, end, from, to))
    return false;
  if (select) {
    view->ClearMarked();
    view->Select(from, to);
  } else {
    view->Mark(from, to);
  }
  view->RecomputeScroll();
  view->ScrollIntoView(from);
  view->update();
  return true;
}

bool SourceComponent::ShowPC() {
  uint32_t pc = 0;
  if (!SRC_GetPC(pc))
    return false;
  return ShowRange(pc, pc, true);
}

bool SourceComponent::ShowLevel(int level) {
  SymbolTable *table = SRC_Symbols();
  if (!table || level < 0)
    return false;
  CallFrame *frame = table->GetCallFrame(level);
  if (!frame)
    return false;
  // A caller's frame shows its call.
  uint32_t pc = 0;
  if (!frame->GetCodeAddress(GetTheTarget(), &pc))
    return false;
  ShowRange(pc, pc, true);
  return true;
}

void SourceComponent::MarksAttribute(bool on) {
  char line[160];
  std::snprintf(line, sizeof line, "%s < attributes %s", Name(), on ? "marks on" : "marks off");
  LogCmd(line);
  if (CSrcView *view = View())
    if (view->Marks() != on)
      view->SetMarks(on);
}

int SourceComponent::Execute(int request, Argument *arg) {
  CSrcView *view = View();
  switch (request) {
  case REQ_SMOD: {
    if (!arg || !arg->text)
      return 1;
    SymbolTable *table = SRC_Symbols();
    ItemInfo module;
    FileLocDesc *file = nullptr;
    if (view && table && (table->GetModule(arg->text, &module) || table->GetModuleSrc(arg->text, &module))) {
      table->LoadItem(&module);
      // The file asked for by name, else the module's own source file, else its first file.
      for (FileLocDesc *f = module.GetModule() ? module.GetModule()->files : nullptr; f && !file; f = f->next)
        if (f->name && DSC_Same(f->name, arg->text))
          file = f;
      if (!file && !module.GetSourceFile(&file) && module.GetModule())
        file = module.GetModule()->files;
    }
    if (file) {
      std::string name = file->lineName ? file->lineName : file->name ? file->name : "";
      view->Doc()->currentFile = name.substr(0, 255);
      view->Doc()->LoadFile(name.c_str());
    }
    return 1;
  }
  case REQ_SPROC:
    if (arg)
      ShowLevel(arg->first);
    return 1;
  case REQ_SPC:
  case REQ_SHOW_CODE:
    if (arg && view) {
      view->ClearMarked();
      ShowRange(uint32_t(arg->first), uint32_t(arg->first), false);
    }
    return 1;
  case REQ_SMEM:
    if (arg && view) {
      ItemInfo module;
      SymbolTable *table = SRC_Symbols();
      if (table && table->GetModule(uint32_t(arg->first), &module)) {
        if (arg->first == arg->second)
          view->ClearMarked();
        else
          ShowRange(uint32_t(arg->first), uint32_t(arg->second), false);
      } else {
        view->Doc()->currentFile.clear();
        view->Doc()->LoadFile("");
      }
    }
    return 1;
  case REQ_OWNER:
    // Only the own view makes this the owner.
    return arg && view && arg->object == static_cast<void *>(view) ? WindowComponent::Execute(request, arg)
                                                                   : 0;
  case REQ_SAVE_LAYOUT:
  case WC_REQ_IS_WINDOW: // the host asks whether this is a window it may host
    return WindowComponent::Execute(request, arg);
  default:
    return 0;
  }
}

void SourceComponent::SaveAttributes(int handle) {
  WNCMD_SaveOptions(handle, "MARKS", View() && View()->Marks() ? 1 : 0, "off|on", 0);
}

void SourceComponent::Release() {
  if (CSrcDoc *doc = Doc())
    doc->Release();
}

void SourceComponent::ApplyFontAndColours() {
  CSrcView *view = View();
  if (!view)
    return;
  // A new font changes how the text looks, not what it says: the selected statement (the program
  // counter's, as a rule) stays selected, and a file read again for its new colour stays where it was.
  CSrcDoc *doc = view->Doc();
  const TextRange kept = view->Selection();
  const int top = view->TopRow();
  const std::string file = doc->currentFile;
  const bool wasLoaded = doc->loaded;
  WindowComponent::ApplyFontAndColours();
  Context *context = GetContext() ? GetContext() : GetTheContext();
  bool reread = false;
  if (context && doc->Store().DefaultAttributes().text != context->textColour) {
    const void *font = view->ViewFont();
    COLORREF bk = view->BackgroundColour();
    doc->SetAttributes({font, context->textColour, bk},
                       {{font, 0x7F00, bk}, {font, 0xFF0000, bk}, {font, 0x7F, bk}});
    if (doc->loaded) {
      doc->LoadFile(doc->currentFile.c_str());
      reread = true;
    }
  }
  view->OnUpdate(6);
  if (wasLoaded && doc->loaded && doc->currentFile == file) {
    if (reread)
      view->SetTopRow(top);
    view->RecomputeScroll();
    if (kept.set)
      view->Select(kept.start, kept.end);
  }
  view->UpdateFramePanes();
  view->update();
}

bool SRC_EventClearsMark(int event) {
  // The events that change what the window shows or how; ticks, memory and register changes leave a
  // range that another window or a search marked alone.
  static constexpr int kClearing[] = {EV_RENAMED,         EV_SYMBOLS_LOADED,     EV_CONTROLPOINTS_CHANGED,
                                      EV_TARGET_CHANGED,  EV_TARGET_STOPPED,     EV_FONT_CHANGED,
                                      EV_BKCOLOR_CHANGED, EV_APPLICATION_LOADED, EV_SYMBOLS_RELEASE};
  for (int clearing : kClearing)
    if (clearing == event)
      return true;
  return false;
}

void SourceComponent::Update(int event, Argument *arg) {
  CSrcView *view = View();
  if (view && SRC_EventClearsMark(event))
    view->ClearMarked();
  switch (event) {
  case EV_SYMBOLS_LOADED:
  case EV_TARGET_CHANGED:
  case EV_APPLICATION_LOADED: {
    uint32_t pc = 0;
    if (SRC_GetPC(pc)) {
      if (view)
        view->update();
      ShowPC();
    } else {
      Release();
    }
    break;
  }
  case EV_CONTROLPOINTS_CHANGED:
    if (view)
      view->update();
    break;
  case EV_TARGET_STOPPED:
    ShowPC();
    break;
  case EV_SYMBOLS_RELEASE:
    Release();
    break;
  case EV_BKCOLOR_CHANGED:
    // Only the colour: what is selected and where the text stands stay.
    WindowComponent::ApplyFontAndColours();
    break;
  default:
    WindowComponent::Update(event, arg);
    break;
  }
}

void SourceComponent::OpenView(CFrameWnd *frame, CHeadLineView *headLine, int *, QSplitter **splitterSlot) {
  auto *view = new CSrcView(frame->ViewParent());
  viewGuard_ = view;
  AttachView(frame, view, splitterSlot);
  view->SetHeadLine(headLine);
  doc_ = std::make_unique<CSrcDoc>();
  view->SetDocument(doc_.get());
  doc_->view = view;
  doc_->component = this;
  const void *font = view->ViewFont();
  COLORREF bk = view->BackgroundColour();
  doc_->SetAttributes({font, view->TextColour(), bk},
                      {{font, 0x7F00, bk}, {font, 0xFF0000, bk}, {font, 0x7F, bk}});
  doc_->headLine = headLine;
  if (headLine)
    headLine->InsertField(0, 20, 0);
  view->show();
  view->OnInitialUpdate();
  frame->InitialUpdateFrame();
  Context *context = GetContext() ? GetContext() : GetTheContext();
  view->SetControlPoints(context ? context->GetControlPointList() : nullptr);
  uint32_t pc = 0;
  if (SRC_GetPC(pc))
    ShowPC();
}
