// The component "Memory": its command table, requests, events and layout line.
#include <QFont>

#include <cstdio>
#include <cstring>

#include "debugger/base/argreaders.h"
#include "debugger/base/dispatch.h"
#include "debugger/base/evaluator.h"
#include "debugger/base/layoutlines.h"
#include "debugger/base/symbols.h"
#include "debugger/base/target.h"
#include "debugger/windows/memory/memory.h"

namespace {

// The cast holds because MemoryComponent::Execute runs the command table with itself as the
// component.
MemoryComponent *Self(Component *component) { return static_cast<MemoryComponent *>(component); }

bool AtEnd(tagSC_Reader *r) { return r->token == SC_EOL || r->token == SC_EOF; }

// Commands call this after their arguments and before they act, so trailing text stops a command
// with nothing done.
bool EndOfLine(tagSC_Reader *r, const char *message = "Error: not allowed end of line") {
  if (AtEnd(r))
    return true;
  SC_ReportError(r, message);
  return false;
}

// Without a target, or with one without a cpu, the reading commands do nothing.
bool NoTargetOrCpu() {
  Target *target = GetTheTarget();
  return !target || !target->GetCpu();
}

// The SPC, SMEM and SMOD arguments: a request and its argument, read from the current token.
bool ReadSpc(tagSC_Reader *r, Argument &arg) {
  ExpVal value{};
  // The general message is added only when the expression reader has reported nothing itself, so
  // one mistake gives one message.
  if (!DSC_Expression(r, value, 0, QualIdentEval)) {
    if (!r->errorReported)
      SC_ReportError(r, "Error: address or constant expression is expected for SPC.");
    return false;
  }
  arg.first = value.lval;
  return true;
}

// Reads an inclusive range and stores it half open: 0x100 to 0x10F gives first 0x100 and second
// 0x110. A last address of 0xFFFFFFFF wraps second to 0.
bool ReadSmem(tagSC_Reader *r, Argument &arg) {
  ExpVal first{}, last{};
  if (!DSC_Range(r, first, last, 2, QualIdentEval))
    return false;
  // Addresses arrive in signed fields. Compared as signed numbers, 0x80000000 would count as lower
  // than 0x7FFFFFFF, hence the casts.
  if (static_cast<uint32_t>(last.lval) < static_cast<uint32_t>(first.lval)) {
    SC_ReportError(r, "Error: low address is greater than high address");
    return false;
  }
  arg.first = first.lval;
  arg.second = static_cast<int32_t>(static_cast<uint32_t>(last.lval) + 1);
  return true;
}

bool ReadSmod(tagSC_Reader *r, std::string &module) {
  if (!WC_ReadModuleName(r, module))
    return false;
  SymbolTable *symbols = GetTheSymbolTable();
  ItemInfo item;
  // The name is checked here because the REQ_SMOD request answers 1 without a message when it
  // finds no such module.
  if (!symbols->GetModule(module.c_str(), &item)) {
    SC_ReportError(r, "Error: this is not a module of the application currently loaded");
    return false;
  }
  return true;
}

// A rate in units of 100 ms: 0 when refused.
int ReadRate(tagSC_Reader *r) {
  ExpVal value{};
  if (!DSC_Expression(r, value, 0, QualIdentEval)) {
    if (!r->errorReported)
      SC_ReportError(r, "Error: rate is expected for UPDATERATE.");
    return 0;
  }
  // Valid rates start at 1, which leaves 0 free as the refusal value. Callers multiply by 100, so
  // a rate of 5 becomes 500 ms.
  if (value.lval < 1 || value.lval > 600) {
    SC_ReportError(r, "Error: update rate must be between 1 and 600 ms");
    return 0;
  }
  return value.lval;
}

int CmdVer(Component *, tagSC_Reader *) {
  DisplayVersionInfo("Memory", kMemoryVersion);
  return 1;
}

// SPC and SMEM: the address or range, the end of the line, then the request for the window itself.
int ShowCommand(Component *c, tagSC_Reader *r, int request) {
  // The command counts as done before its arguments are read, so they are not checked in this
  // case.
  if (NoTargetOrCpu())
    return 1;
  // The argument readers start from the current token, so the first one has to be scanned before
  // they are called.
  r->token = DSC_Scan(r);
  Argument arg;
  if (!(request == REQ_SPC ? ReadSpc(r, arg) : ReadSmem(r, arg)) || !EndOfLine(r))
    return 0;
  Self(c)->Execute(request, &arg);
  return 1;
}

int CmdSpc(Component *c, tagSC_Reader *r) { return ShowCommand(c, r, REQ_SPC); }
int CmdSmem(Component *c, tagSC_Reader *r) { return ShowCommand(c, r, REQ_SMEM); }

// Unlike SPC and SMEM this does not ask for a target or cpu; ReadSmod decides by the symbol table
// whether the module is known.
int CmdSmod(Component *c, tagSC_Reader *r) {
  r->token = DSC_Scan(r);
  std::string module;
  if (!ReadSmod(r, module) || !EndOfLine(r))
    return 0;
  Argument arg;
  // The argument only points into `module`, so the string has to live until Execute returns.
  arg.text = module.c_str();
  Self(c)->Execute(REQ_SMOD, &arg);
  return 1;
}

// Reads the whole line and checks the value before any memory is written. A question mark prints
// the syntax and succeeds, while a line without arguments prints it as an error.
int CmdFill(Component *c, tagSC_Reader *r) {
  if (NoTargetOrCpu())
    return 1;
  r->token = DSC_Scan(r);
  if (r->token == SC_QUESTION) {
    CL_Printf("FILL <address range> <value>\n");
    return 1;
  }
  if (AtEnd(r)) {
    CL_Error("Syntax: FILL <address range> <value>\n");
    return 0;
  }
  ExpVal first{}, last{}, value{};
  if (!DSC_Range(r, first, last, 2, QualIdentEval))
    return 0;
  if (!DSC_Expression(r, value, 0, QualIdentEval)) {
    if (!r->errorReported)
      SC_ReportError(r, "Error: a value or constant expression is expected");
    return 0;
  }
  if (!EndOfLine(r))
    return 0;
  CMemwinDoc *doc = Self(c)->Doc();
  // The value is judged against the word size the window shows, or against 4 bytes when there is
  // no document.
  std::string refusal = FillValueRefusal(static_cast<uint32_t>(value.lval), doc ? doc->model.WordSize() : 4);
  if (!refusal.empty()) {
    CL_Error("Error: %s\n", refusal.c_str());
    return 0;
  }
  std::string refused;
  // Only a failure that comes with a text is an error of the command. If Fill returns false and
  // leaves the text empty, the command still answers 1.
  if (doc &&
      !doc->Fill(static_cast<uint32_t>(first.lval), static_cast<uint32_t>(last.lval),
                 static_cast<uint32_t>(value.lval), &refused) &&
      !refused.empty()) {
    CL_Error("%s\n", refused.c_str());
    return 0;
  }
  return 1;
}

int CmdUpdateRate(Component *c, tagSC_Reader *r) {
  r->token = DSC_Scan(r);
  if (r->token == SC_QUESTION) {
    CL_Printf("UPDATERATE <rate>\n");
    return 1;
  }
  if (AtEnd(r)) {
    CL_Error("Syntax: UPDATERATE <rate>\n");
    return 0;
  }
  int rate = ReadRate(r);
  if (!rate || !EndOfLine(r, "Error:not allowed end of line"))
    return 0;
  if (CMemwinDoc *doc = Self(c)->Doc())
    doc->SetRate(rate * 100, false);
  return 1;
}

// On or off after ADR or ASC: -1 when missing.
int OnOff(tagSC_Reader *r, const char *message) {
  // Gives 0 for off and 1 for on, the positions in the list, and moves on to the next token only
  // after a match. Callers treat every negative result as a failure.
  if (r->token != SC_IDENT) {
    SC_ReportError(r, message);
    return -1;
  }
  char list[] = "off|on";
  int index = DSC_WhichSelection(r, list);
  if (index >= 0)
    r->token = DSC_Scan(r);
  return index;
}

// Reads one keyword with its arguments, applies it at once and leaves the reader on the token
// behind it, where CmdAttributes looks for a comma or the end. With a null document the setting
// keywords are still parsed and checked, but change nothing.
int AttributeItem(MemoryComponent *self, CMemwinDoc *doc, tagSC_Reader *r) {
  if (r->token != SC_IDENT) {
    SC_ReportError(r, "Error: unknown command in the list of available commands for ATTRIBUTES.");
    return 0;
  }
  // The keyword is copied before the next scan, since the reader goes on to the argument while the
  // comparisons below still need the word.
  std::string word = r->text;
  r->token = DSC_Scan(r);
  auto is = [&](const char *name) { return DSC_Same(word.c_str(), name); };
  if (is("SPC") || is("SMEM")) {
    Argument arg;
    bool spc = is("SPC");
    if (!(spc ? ReadSpc(r, arg) : ReadSmem(r, arg)))
      return 0;
    // The arguments are parsed even without a target or cpu, so that the reader stands behind them
    // and the rest of the list can be processed.
    if (!NoTargetOrCpu())
      self->Execute(spc ? REQ_SPC : REQ_SMEM, &arg);
    return 1;
  }
  if (is("SMOD")) {
    std::string module;
    if (!ReadSmod(r, module))
      return 0;
    Argument arg;
    arg.text = module.c_str();
    self->Execute(REQ_SMOD, &arg);
    return 1;
  }
  if (is("WORD")) {
    ExpVal value{};
    if (!DSC_Expression(r, value, 0, QualIdentEval)) {
      if (!r->errorReported)
        SC_ReportError(r, "Error: size is expected for WORD.");
      return 0;
    }
    if (value.lval != 1 && value.lval != 2 && value.lval != 4) {
      SC_ReportError(r, "Error: size must be 1, 2 or 4 for WORD.");
      return 0;
    }
    if (doc)
      doc->SetWordSize(value.lval, false);
    return 1;
  }
  if (is("FORMAT")) {
    if (r->token != SC_IDENT) {
      SC_ReportError(r, "Error: hex or oct or bin or signed or unsigned is expected for FORMAT.");
      return 0;
    }
    char list[] = "hex|oct|bin|signed|unsigned";
    // Translates the position in the word list into the format constant. Both lists must keep the
    // same order: "bin" is at position 2, and so is MF_BIN.
    static const int kFormats[] = {MF_HEX, MF_OCT, MF_BIN, MF_SIGNED, MF_UNSIGNED};
    int index = DSC_WhichSelection(r, list);
    if (index < 0)
      return 0;
    r->token = DSC_Scan(r);
    if (doc)
      doc->SetFormat(kFormats[index], false);
    return 1;
  }
  if (is("ADR") || is("ASC")) {
    bool adr = is("ADR");
    int on = OnOff(r, adr ? "Error: ON or OFF is expected for ADR." : "Error:\tON or OFF is expected for ASC.");
    if (on < 0)
      return 0;
    if (doc)
      adr ? doc->SetShowAddress(on == 1, false) : doc->SetShowAscii(on == 1, false);
    return 1;
  }
  if (is("ADDRESS")) {
    ExpVal value{};
    if (!DSC_Expression(r, value, 0, QualIdentEval)) {
      if (!r->errorReported)
        SC_ReportError(r, "Error: address is expected for ADDRESS.");
      return 0;
    }
    if (doc) {
      // Moves the display without selecting anything, unlike SPC. The model ignores an address
      // outside the address space, and the item still counts as done.
      doc->model.GoTo(static_cast<uint32_t>(value.lval));
      doc->UpdateViews(0);
    }
    return 1;
  }
  if (is("MODE")) {
    if (r->token != SC_IDENT) {
      SC_ReportError(r, "Error: automatic or periodical or frozen is expected for MODE.");
      return 0;
    }
    char list[] = "automatic|periodical|frozen";
    int index = DSC_WhichSelection(r, list);
    if (index < 0)
      return 0;
    r->token = DSC_Scan(r);
    // The position in the list is passed on as the mode itself, with no table between, so the
    // order of the words must agree with the MM_ constants.
    if (doc)
      doc->SetMode(index, false);
    return 1;
  }
  if (is("UPDATERATE")) {
    int rate = ReadRate(r);
    if (!rate)
      return 0;
    if (doc)
      doc->SetRate(rate * 100, false);
    return 1;
  }
  SC_ReportError(r, "Error: unknown command; SPC, SMEM, SMOD, WORD, FORMAT, ADR, ASC, ADDRESS, MODE or "
                    "UPDATERATE expected.");
  return 0;
}

// Works through a comma separated list from left to right. Each item takes effect as it is read,
// so an error in the third item leaves the first two applied.
int CmdAttributes(Component *c, tagSC_Reader *r) {
  MemoryComponent *self = Self(c);
  r->token = DSC_Scan(r);
  while (true) {
    if (!AttributeItem(self, self->Doc(), r))
      return 0;
    if (AtEnd(r))
      return 1;
    if (r->token != SC_COMMA) {
      SC_ReportError(r, "Error: missing comma or unknown command after SPC, SMEM, SMOD, WORD, FORMAT, ADR, ASC, "
                        "ADDRESS, MODE or UPDATERATE.");
      return 0;
    }
    r->token = DSC_Scan(r);
  }
}

// Declared ahead because the command table names CmdHelp, and CmdHelp in turn needs the table.
int CmdHelp(Component *c, tagSC_Reader *r);

// The entry with the empty name and null handler closes the table, so new commands go before it.
const Disp_CmdTableH kCommands[] = {
    {"VER", CmdVer, "-"},
    {"SPC", CmdSpc, "Shows the address given as argument"},
    {"SMEM", CmdSmem, "Shows the memory range given as argument"},
    {"SMOD", CmdSmod, "Shows the first global variable of the module"},
    {"FILL", CmdFill, "Fills a memory range with the given value"},
    {"UPDATERATE", CmdUpdateRate, "Sets the update rate"},
    {"ATTRIBUTES", CmdAttributes, "Sets up the display"},
    {"HELP", CmdHelp, "-"},
    {"", nullptr, nullptr},
};

int CmdHelp(Component *c, tagSC_Reader *r) { return WC_ShowHelp(c, r, "Memory", kCommands); }

// The items checked here are the starting state: bytes, hex, automatic mode, with addresses and
// ASCII shown. They have to agree with the settings a new document starts with.
HMENU BuildMenu() {
  auto *menu = new MenuModel;
  MenuModel *popup = menu->AppendPopup("&Memory");
  MenuModel *word = popup->AppendPopup("&Word Size");
  word->Append(MENU_CHECKED, ID_MEM_BYTE, "Byte");
  word->Append(MENU_STRING, ID_MEM_WORD, "Word");
  word->Append(MENU_STRING, ID_MEM_DOUBLE, "Double");
  MenuModel *format = popup->AppendPopup("&Format");
  format->Append(MENU_CHECKED, ID_MEM_HEX, "Hex");
  format->Append(MENU_STRING, ID_MEM_OCT, "Oct");
  format->Append(MENU_STRING, ID_MEM_BIN, "Bin");
  format->Append(MENU_STRING, ID_MEM_DEC, "Dec");
  format->Append(MENU_STRING, ID_MEM_UDEC, "UDec");
  MenuModel *mode = popup->AppendPopup("Mode");
  mode->Append(MENU_CHECKED, ID_MEM_AUTOMATIC, "Automatic");
  mode->Append(MENU_STRING, ID_MEM_PERIODICAL, "Periodical...");
  mode->Append(MENU_STRING, ID_MEM_FROZEN, "Frozen");
  MenuModel *display = popup->AppendPopup("&Display");
  display->Append(MENU_CHECKED, ID_MEM_SHOWADR, "Addre&ss");
  display->Append(MENU_CHECKED, ID_MEM_SHOWASC, "ASC&II");
  popup->Append(MENU_SEPARATOR, 0, "");
  popup->Append(MENU_STRING, ID_MEM_FILL, "Fi&ll...");
  popup->Append(MENU_STRING, ID_MEM_ADDRESS, "&Address...");
  return menu;
}

} // namespace

MemoryComponent::MemoryComponent() : WindowComponent("Memory") {
  // The menu is taken before the document is made, because the document is constructed with menu_.
  TakeMenu(BuildMenu());
  // The document of a component without a view (commands still set it up).
  doc_ = std::make_unique<CMemwinDoc>(this, menu_);
}

// The view may outlive this object. It is detached here because doc_ is destroyed after this body,
// which would leave the view with a dangling pointer.
MemoryComponent::~MemoryComponent() {
  if (CMemwinView *view = View())
    view->SetDocument(nullptr);
}

int MemoryComponent::Execute(const char *command) { return ExecCommandTableH(this, command, kCommands); }

// Gives the model the current target and its address range from 0 up to the highest address. When
// there is no target or it gives no answer, the full 32-bit space is used and the result is false.
bool MemoryComponent::TakeAddressSpace() {
  Target *target = GetTheTarget();
  int32_t highest = 0;
  bool answered = target && target->GetTargetInfo(0, &highest);
  CMemwinDoc *doc = Doc();
  doc->model.SetTarget(target);
  // The highest address comes back in a signed field; the cast turns -1 into 0xFFFFFFFF.
  doc->model.SetAddressSpace(0, answered ? static_cast<uint32_t>(highest) : 0xFFFFFFFFu);
  return answered;
}

// Carries out the show requests, both from the command handlers and from other callers. With a
// view the range goes through ShowRange; without one the model is positioned and selected
// directly, so the setting is there when a view opens later.
int MemoryComponent::Execute(int request, Argument *arg) {
  CMemwinView *view = View();
  CMemwinDoc *doc = Doc();
  switch (request) {
  case REQ_SMOD: {
    if (!arg || !arg->text)
      return 0;
    if (HeadLine())
      HeadLine()->SetFieldText(0, "", 0);
    SymbolTable *symbols = GetTheSymbolTable();
    ItemInfo module, variable;
    Address address{};
    // A module that is unknown, or has no variable with an address, leaves the display where it is
    // and still answers 1.
    if (!symbols || !symbols->GetModule(arg->text, &module) || !module.GetFirstChild(IK_VARIABLE, &variable) ||
        !variable.GetAddress(&address))
      return 1;
    // A variable of size 0 is treated as one byte, so the range is not empty.
    int32_t size = std::max<int32_t>(1, variable.GetSize());
    if (view)
      view->ShowRange(address.address, address.address + static_cast<uint32_t>(size));
    else {
      doc->model.GoTo(address.address);
      doc->model.Select(address.address, address.address + static_cast<uint32_t>(size));
    }
    return 1;
  }
  case REQ_SPC:
  case REQ_SMEM: {
    if (!arg)
      return 0;
    uint32_t first = static_cast<uint32_t>(arg->first);
    uint32_t end = request == REQ_SPC ? first + 1 : static_cast<uint32_t>(arg->second);
    // SPC covers one whole cell: address 0x1000 with word size 4 ends at 0x1004, exclusive.
    if (request == REQ_SPC)
      end = first + static_cast<uint32_t>(doc->model.WordSize());
    if (view)
      view->ShowRange(first, end);
    else {
      doc->model.GoTo(first);
      doc->model.Select(first, end);
    }
    return 1;
  }
  default:
    return WindowComponent::Execute(request, arg);
  }
}

CHeadLineView *MemoryComponent::HeadLine() { return View() ? View()->HeadLine() : nullptr; }

// The base class handles the event first, then the document's model is brought up to date. The
// document is used without a null check, so it must exist for as long as events can arrive.
void MemoryComponent::Update(int event, Argument *arg) {
  WindowComponent::Update(event, arg);
  CMemwinDoc *doc = Doc();
  CMemwinView *view = View();
  MemoryDumpModel &model = doc->model;
  switch (event) {
  case EV_TARGET_CHANGED:
  case EV_APPLICATION_LOADED:
    model.Deselect();
    doc->SetMode(MM_AUTOMATIC, false);
    TakeAddressSpace();
    // A new target or program needs everything a symbol load does as well: the cache is read again
    // and the views are updated.
    [[fallthrough]];
  case EV_SYMBOLS_LOADED:
    model.Deselect();
    model.SetTarget(GetTheTarget());
    if (model.GetTarget())
      model.FillCache(model.CacheFirst());
    doc->UpdateViews(0);
    break;
  case EV_CONTROLPOINTS_CHANGED:
    doc->UpdateViews(0);
    break;
  case EV_TARGET_STOPPED:
    if (HeadLine())
      HeadLine()->SetFieldText(0, "", 0);
    // In frozen mode a stop clears the head line field but leaves the displayed values as they
    // were.
    if (doc->model.mode != MM_FROZEN)
      doc->RefreshRange(model.CacheFirst(), model.CacheLast() == 0xFFFFFFFF ? 0xFFFFFFFF : model.CacheLast() + 1);
    break;
  case EV_MEMORY_CHANGED:
    if (!model.GetTarget() || doc->model.mode == MM_FROZEN)
      break;
    // The event comes without an argument when a write reached the very top of memory, as its end
    // would be 0. The whole cache is then refreshed.
    if (arg)
      doc->RefreshRange(static_cast<uint32_t>(arg->first), static_cast<uint32_t>(arg->second));
    else
      doc->RefreshRange(model.CacheFirst(), model.CacheLast() == 0xFFFFFFFF ? 0xFFFFFFFF : model.CacheLast() + 1);
    break;
  case EV_TICK:
    doc->Tick();
    break;
  default:
    break;
  }
  (void)view;
}

void MemoryComponent::OpenView(CFrameWnd *frame, CHeadLineView *headLine, int *, QSplitter **splitterSlot) {
  auto *view = new CMemwinView(frame->ViewParent());
  viewGuard_ = view;
  AttachView(frame, view, splitterSlot);
  view->SetHeadLine(headLine);
  if (headLine) {
    headLine->InsertField(0, 40, 0);
    headLine->InsertField(1, 8, 1);
  }
  view->SetDocument(doc_.get());
  // This has to come before the running check below, because it is what puts the current target
  // into the model.
  TakeAddressSpace();
  // Opened while the program stands, the window reads what it shows; while it runs, at the next stop.
  if (Target *target = doc_->model.GetTarget(); target && !target->IsRunning())
    doc_->model.FillCache(doc_->model.CacheFirst());
  view->show();
  frame->InitialUpdateFrame();
  view->OnInitialUpdate();
  view->ShowMode();
}

void MemoryComponent::SaveAttributes(int h) {
  CMemwinDoc *doc = Doc();
  // Indexed by the format constant, which starts at 1 for bin; the first entry is only a filler.
  // The result is a position in the word list saved below, whose order differs from the one the
  // FORMAT keyword is parsed with.
  static const int kFormatIndex[] = {0, 0, 1, 2, 3, 4}; // bin oct signed unsigned hex
  const MemoryDumpModel &m = doc->model;
  WNCMD_SaveOptions(h, "FORMAT", kFormatIndex[m.Format()], "bin|oct|signed|unsigned|hex", 1);
  // Positions in "1|2|4": size 1 gives 0, size 2 gives 1 and size 4 gives 2.
  WNCMD_SaveOptions(h, "WORD", m.WordSize() == 1 ? 0 : m.WordSize() == 2 ? 1 : 2, "1|2|4", 1);
  WNCMD_SaveOptions(h, "ASC", m.showAscii ? 1 : 0, "off|on", 1);
  WNCMD_SaveOptions(h, "ADR", m.showAddress ? 1 : 0, "off|on", 1);
  Argument arg;
  // The top line's address is saved, not the selection, under a keyword that AttributeItem reads
  // back with GoTo.
  arg.first = static_cast<int32_t>(m.Top());
  WNCMD_SavePC_MEM_STR_VALUE(h, "ADDRESS", WNCMD_ADDRESS, &arg, 0);
}
