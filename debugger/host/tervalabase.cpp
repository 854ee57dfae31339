/*
 * Parses and carries out the command lines of the TervalaBase component. Execute offers a line to
 * the handlers in kCommands first, then to the base commands, then to the engine without a table,
 * and stops at the first answer that is not negative. A typical handler scans a token, lets
 * CF_SyntaxAsked answer a question for the syntax, checks the line to its end and only then acts,
 * through HostServices or the shared context and target. The reader's current token is the state
 * the helpers share, so each relies on its caller having scanned up to the right place.
 */
#include <cstring>
#include <vector>

#include "debugger/base/argreaders.h"
#include "debugger/base/basecmds.h"
#include "debugger/base/cmdlog.h"
#include "debugger/base/cmdplayer.h"
#include "debugger/base/context.h"
#include "debugger/base/dispatch.h"
#include "debugger/base/environment.h"
#include "debugger/base/files.h"
#include "debugger/base/statusbar.h"
#include "debugger/base/sysdep.h"
#include "debugger/base/target.h"
#include "debugger/base/targetctl.h"
#include "debugger/base/uiservice.h"
#include "debugger/host/tervalabase.h"

// Absolute files of the linker (.abs) and of sdcc (.elf) are both executables.
const char *const kLoadFilter =
    "Executables (*.abs;*.elf)|*.abs;*.elf|Norvane Srecord (*.s1;*.s19;*.sx)|*.s1; *.s19; "
    "*.sx|All Files (*.*)|*.*||";

namespace {

// Looks at the token already scanned and reads nothing, so a DSC_Scan must come first.
bool AtEnd(tagSC_Reader *r) { return r->token == SC_EOL || r->token == SC_EOF; }

// Keeps the first message of a line: when a reading function has already set errorReported, the
// more general text given here is dropped.
void Report(tagSC_Reader *r, const char *message) {
  if (!r->errorReported)
    SC_ReportError(r, message);
}

// End of line required.
bool EndRequired(tagSC_Reader *r, const char *message = "Error: not allowed end of line") {
  if (AtEnd(r))
    return true;
  Report(r, message);
  return false;
}

// The cast is unchecked, so the handlers may only run with a TervalaBase as their component;
// Execute ensures that by passing itself.
HostServices *Host(Component *component) { return static_cast<TervalaBase *>(component)->Host(); }

int Ver(Component *, tagSC_Reader *) {
  DisplayVersionInfo(kProductName, kProductVersion);
  // The negative answer lets Execute go on to the later stages after the host's own version has
  // been shown.
  return -1;
}

int Autosize(Component *component, tagSC_Reader *r) {
  r->token = DSC_Scan(r);
  if (int asked = CF_SyntaxAsked(r, "AUTOSIZE (ON|OFF)\n"); asked >= 0)
    return asked;
  // -1 stands for neither word, which keeps a wrong argument apart from OFF, which is 0.
  int wanted = -1;
  if (r->token == SC_IDENT) {
    if (DSC_Same(r->text, "ON"))
      wanted = 1;
    else if (DSC_Same(r->text, "OFF"))
      wanted = 0;
  }
  if (wanted < 0) {
    Report(r, "Error: OFF or ON expected");
    return 0;
  }
  r->token = DSC_Scan(r);
  if (!EndRequired(r))
    return 0;
  // Applied only after the end of the line was checked, so AUTOSIZE ON with a further word changes
  // nothing.
  Host(component)->SetAutosize(wanted == 1);
  return 1;
}

// Reads a number in decimal, whatever the number base is.
bool ReadDecimal(tagSC_Reader *r, int32_t &value) {
  int base = DSC_GetNumberBase();
  DSC_SetNumberBase(10);
  bool ok = DSC_ReadNumber(r) != 0;
  // The base is put back before the result is looked at, so a failed read does not leave the
  // session in decimal.
  DSC_SetNumberBase(base);
  if (!ok) {
    Report(r, "Error: number expected");
    return false;
  }
  value = static_cast<int32_t>(r->number);
  return true;
}

int Open(Component *component, tagSC_Reader *r) {
  int base = DSC_GetNumberBase();
  // The base is switched around single scans and restored at once, so that no early return below
  // can leave it changed.
  DSC_SetNumberBase(10);
  r->token = DSC_Scan(r);
  DSC_SetNumberBase(base);
  if (int asked = CF_SyntaxAsked(r, "OPEN <componentName> [x y width height] [;i|;max]\n"); asked >= 0)
    return asked;
  if (r->token != SC_IDENT) {
    Report(r, "Error: component name expected");
    return 0;
  }
  std::string name = r->text;
  // The token after the name may already be x, so this scan must be decimal as well: under base 16
  // the text 10 would come out as 16.
  DSC_SetNumberBase(10);
  r->token = DSC_Scan(r);
  DSC_SetNumberBase(base);
  // A number is required after the colon but then dropped; the window is opened by the name alone.
  if (r->token == SC_COLON) {
    int32_t ignored = 0;
    DSC_SetNumberBase(10);
    bool ok = DSC_ReadNumber(r) != 0;
    DSC_SetNumberBase(base);
    if (!ok) {
      Report(r, "Error: component number expected after ':'");
      return 0;
    }
    (void)ignored;
    DSC_SetNumberBase(10);
    r->token = DSC_Scan(r);
    DSC_SetNumberBase(base);
  }
  // -1 in all four means that no position was given. Once x is there the other three must follow,
  // or the command fails.
  int32_t x = -1, y = -1, width = -1, height = -1;
  if (r->token == SC_NUMBER) {
    x = static_cast<int32_t>(r->number);
    if (!ReadDecimal(r, y) || !ReadDecimal(r, width) || !ReadDecimal(r, height))
      return 0;
    r->token = DSC_Scan(r);
  }
  int showMode = 0;
  if (r->token == SC_SEMI) {
    r->token = DSC_Scan(r);
    char list[] = "i|max";
    int which = DSC_WhichSelection(r, list);
    // A negative index ends the command with no message from here.
    if (which < 0)
      return 0;
    // Index 0 (i) becomes mode 1 and index 1 (max) mode 2; mode 0 is left for a line without a
    // semicolon.
    showMode = which == 0 ? 1 : 2;
    r->token = DSC_Scan(r);
  }
  if (!EndRequired(r))
    return 0;
  HostServices *host = Host(component);
  int clientWidth = 0, clientHeight = 0;
  host->ClientSize(clientWidth, clientHeight);
  HostRect rect;
  // When OpenRectangle answers false the host gets a null rectangle, not a half-filled one.
  bool placed = OpenRectangle(x, y, width, height, clientWidth, clientHeight, rect);
  host->OpenWindowComponent(name.c_str(), placed ? &rect : nullptr, showMode);
  return 1;
}

int Set(Component *, tagSC_Reader *r) {
  SetAbsFileDir("");
  r->token = DSC_Scan(r);
  if (int asked = CF_SyntaxAsked(r, "SET <targetName>\n"); asked >= 0)
    return asked;
  if (r->token != SC_IDENT) {
    Report(r, "Error: target name expected");
    return 0;
  }
  std::string name = r->text;
  r->token = DSC_Scan(r);
  if (!EndRequired(r))
    return 0;
  SetTarget(GetTheContext(), name.c_str(), 1);
  return 1;
}

// Shared by the three load commands; kind is 3 for code and symbols, 1 for code, 2 for symbols,
// and goes on to LoadTarget unchanged. The target is checked before the first scan, so without a
// connected one even a question for the syntax ends in the error.
int Load(Component *component, tagSC_Reader *r, int kind) {
  Target *target = GetTheTarget();
  if (!target) {
    std::string why = TC_NotConnectedText(nullptr);
    if (why.empty())
      why = "no target is installed: SET kobrin (an emulation station) or SET tellmon (a board) connects one "
            "first";
    Report(r, ("Error: " + why).c_str());
    return 0;
  }
  int32_t value = 0;
  // Only the return value tells whether the target is connected; value is required by the call and
  // not read.
  if (!target->GetTargetInfo(TI_CONNECTED, &value)) {
    // With the reason the target knows, as the other commands that need it say.
    std::string text = TC_NotConnectedText(target);
    Report(r, ("Error: " + (text.empty() ? std::string("no target is connected") : text)).c_str());
    return 0;
  }
  r->token = DSC_Scan(r);
  if (int asked = CF_SyntaxAsked(r, "LOAD [<applicationName>]\n"); asked >= 0)
    return asked;
  auto *base = static_cast<TervalaBase *>(component);
  std::string path;
  if (AtEnd(r)) {
    const char *command = kind == 3 ? "LOAD" : kind == 1 ? "LOADCODE" : "LOADSYMBOLS";
    // A text that is not empty means no file dialog can be shown, and it becomes the error; the
    // command must then name its file.
    if (std::string why = WN_NoFileDialogText(command, (std::string(command) + " <file>").c_str());
        !why.empty()) {
      Report(r, why.c_str());
      return 0;
    }
    // Asked before the dialog, so that nobody picks a file and then declines the load. Declining,
    // like cancelling the dialog, returns 1: it is no error.
    if (!ConfirmLoadWhileRunning())
      return 1;
    WN_FileDialogRequest request;
    request.title = "Load Executable File";
    request.filter = kLoadFilter;
    request.defaultExt = "abs";
    request.directory = base->loadDirectory.empty() ? GetWorkingDir() : base->loadDirectory;
    if (!WN_FileDialog(request, path))
      return 1;
    // Only a file picked in the dialog moves the remembered directory: /work/a/x.abs leaves
    // /work/a for the next dialog, while a typed path changes nothing.
    size_t slash = path.find_last_of('/');
    if (slash != std::string::npos)
      base->loadDirectory = path.substr(0, slash);
  } else {
    char name[1028] = "";
    if (!DSC_ReadFileName(r, name)) {
      Report(r, "Error: file name is incorrect");
      return 0;
    }
    r->token = DSC_Scan(r);
    if (!EndRequired(r))
      return 0;
    path = name;
  }
  // After the dialog this is the second call. It passes at once if the target has stopped, and
  // asks again if it is running.
  if (!ConfirmLoadWhileRunning())
    return 1;
  // The wait after the load tells the windows, which read the program again.
  if (!(LoadTarget(GetTheContext(), path.c_str(), kind) && TC_SettleLoad(GetTheTarget(), 1000)) &&
      !WN_Exiting()) {
    // EXIT in preload.cmd ends the session; that is no failed load.
    if (!r->errorReported)
      SC_ReportLineFailed(r, "Loading failed");
  }
  return 1;
}

int LoadBoth(Component *c, tagSC_Reader *r) { return Load(c, r, 3); }
int LoadCode(Component *c, tagSC_Reader *r) { return Load(c, r, 1); }
int LoadSymbols(Component *c, tagSC_Reader *r) { return Load(c, r, 2); }

// Reads the face, then size and colour as numbers, then a colour name and style words. Everything
// is gathered in locals and handed to the host at the end, so a line with an error leaves the
// session font alone.
int Font(Component *component, tagSC_Reader *r) {
  r->token = DSC_Scan(r);
  if (int asked =
          CF_SyntaxAsked(r, "FONT '<fontName>' [<size>] [<color>] [BOLD|WEIGHT <n>] [ITALIC|OBLIQUE]\n");
      asked >= 0)
    return asked;
  if (r->token != SC_APOS) {
    Report(r, "Error: 'fontName' expected");
    return 0;
  }
  // The quotes arrive as tokens of their own, so the face is put together from the words between
  // them, joined by single spaces.
  std::string face;
  r->token = DSC_Scan(r);
  while (r->token == SC_IDENT) {
    if (!face.empty())
      face += ' ';
    face += r->text;
    r->token = DSC_Scan(r);
  }
  if (r->token != SC_APOS) {
    Report(r, "Error: 'fontName' expected");
    return 0;
  }
  Context *context = GetTheContext();
  COLORREF colour = context ? context->textColour : 0;
  SessionFont font;
  font.face = face;
  int32_t size = 9;
  bool coloured = false; // the colour was given (or passed over for the style)
  r->token = DSC_Scan(r);
  if (r->token == SC_NUMBER) {
    size = static_cast<int32_t>(r->number);
    r->token = DSC_Scan(r);
    // A second number is the colour, which is possible only after a size: a single number is
    // always the size.
    if (r->token == SC_NUMBER) {
      colour = r->number;
      coloured = true;
      r->token = DSC_Scan(r);
    }
  }
  // The colour's name, then the words of the style.
  while (r->token == SC_IDENT) {
    bool weightFollows = false;
    // Style words are tried before colour names and also set coloured, so no colour may follow
    // them. FONT 'Courier New' 10 BLUE BOLD takes BLUE as the colour and then BOLD as the style;
    // with BOLD BLUE the loop stops at BLUE and the line is refused.
    if (FontStyleWord(r->text, font, weightFollows)) {
      coloured = true;
      r->token = DSC_Scan(r);
      if (weightFollows) {
        if (r->token != SC_NUMBER || r->number < 1 || r->number > 1000) {
          Report(r, "Error: WEIGHT takes a number from 1 to 1000 (400 normal, 700 bold)");
          return 0;
        }
        font.weight = static_cast<int>(r->number);
        r->token = DSC_Scan(r);
      }
      continue;
    }
    if (coloured)
      break;
    COLORREF named = 0;
    if (ColourByName(r->text, named))
      colour = named; // a name not in the table keeps the text colour
    coloured = true;
    r->token = DSC_Scan(r);
  }
  if (!EndRequired(r))
    return 0;
  // A size of 0 or below falls back to 9, the same as when none is given.
  font.points = size > 0 ? size : 9;
  Host(component)->SetSessionFont(font, colour);
  return 1;
}

int BckColor(Component *, tagSC_Reader *r) {
  r->token = DSC_Scan(r);
  if (int asked = CF_SyntaxAsked(r, "BCKCOLOR <color>\n"); asked >= 0)
    return asked;
  COLORREF colour = 0;
  if (r->token == SC_IDENT) {
    if (!ColourByName(r->text, colour)) {
      Report(r, "This is not a valid color name");
      return 0;
    }
  } else if (r->token == SC_NUMBER) {
    colour = r->number;
  } else {
    Report(r, "Error: color name expected");
    return 0;
  }
  r->token = DSC_Scan(r);
  if (!EndRequired(r))
    return 0;
  // The mask drops whatever a typed number holds above 24 bits before the flag is set: 0x12345678
  // keeps 0x345678.
  if (Context *context = GetTheContext())
    context->backgroundColour = (colour & 0xFFFFFF) | kPaletteRelative;
  // Sent after the new colour is stored, so that a component reading it from the context on this
  // event gets the new one.
  UpdateComponents(EV_BKCOLOR_CHANGED, nullptr);
  return 1;
}

int Slay(Component *component, tagSC_Reader *r) {
  r->token = DSC_Scan(r);
  if (int asked = CF_SyntaxAsked(r, "SLAY <fileName>\n"); asked >= 0)
    return asked;
  char name[1028] = "";
  // The end is tested first, so a line without a name is refused without calling DSC_ReadFileName.
  if (AtEnd(r) || !DSC_ReadFileName(r, name)) {
    Report(r, "Error: file name is incorrect");
    return 0;
  }
  r->token = DSC_Scan(r);
  if (!EndRequired(r))
    return 0;
  if (!GetTheContext())
    return 0;
  if (!Host(component)->WriteLayout(name, false)) {
    Report(r, ("Unable to store layout file. " + std::string(name) + ": " + FE_LastError()).c_str());
    return 0;
  }
  return 1;
}

// A component name with an optional ':' and number; false after reporting.
bool ReadComponentName(tagSC_Reader *r, std::string &name, const char *numberMessage) {
  // The name must already be the current token, which both callers check. On success the token
  // after the name is current, so the caller can go straight on to the next name or the end check.
  name = r->text;
  r->token = DSC_Scan(r);
  if (r->token != SC_COLON)
    return true;
  r->token = DSC_Scan(r);
  if (r->token != SC_NUMBER) {
    Report(r, numberMessage);
    return false;
  }
  // The number goes back into the name in decimal, whatever base it was scanned in; name, colon
  // and 2 give name:2, the form passed to Context::This.
  name += ':' + std::to_string(r->number);
  r->token = DSC_Scan(r);
  return true;
}

int Activate(Component *component, tagSC_Reader *r) {
  r->token = DSC_Scan(r);
  if (int asked = CF_SyntaxAsked(r, "ACTIVATE <componentName>\n"); asked >= 0)
    return asked;
  // All names are collected before the first window is activated, so an error late in the line
  // activates none of them.
  std::vector<std::string> names;
  while (r->token == SC_IDENT) {
    std::string name;
    if (!ReadComponentName(r, name, "Error:component number is expected"))
      return 0;
    names.push_back(name);
  }
  if (!EndRequired(r))
    return 0;
  Context *context = GetTheContext();
  // A name that is not found is skipped without a message, unlike in CLOSE. Windows are activated
  // in the order written, so the last one found is activated last.
  for (const std::string &name : names)
    if (Component *found = context ? context->This(name.c_str()) : nullptr)
      Host(component)->ActivateWindow(found);
  return 1;
}

int Close(Component *, tagSC_Reader *r) {
  r->token = DSC_Scan(r);
  if (int asked = CF_SyntaxAsked(r, "CLOSE <componentName>\n"); asked >= 0)
    return asked;
  Context *context = GetTheContext();
  // The star closes window components only, while a name closes whatever component it finds.
  if (r->token == SC_STAR) {
    r->token = DSC_Scan(r);
    if (!EndRequired(r, "Error:not allowed end of line"))
      return 0;
    CloseAllWindows();
    return 1;
  }
  if (r->token != SC_IDENT) {
    Report(r, "Error: component name is expected");
    return 0;
  }
  std::string name;
  if (!ReadComponentName(r, name, "Error: component number expected"))
    return 0;
  if (!EndRequired(r))
    return 0;
  Component *found = context ? context->This(name.c_str()) : nullptr;
  if (!found) {
    Report(r, "Unknown component");
    return 0;
  }
  CloseComponent(found);
  return 1;
}

int Exit(Component *, tagSC_Reader *r) {
  r->token = DSC_Scan(r);
  if (int asked = CF_SyntaxAsked(r, "EXIT\n"); asked >= 0)
    return asked;
  if (!EndRequired(r))
    return 0;
  ExitTervala();
  return 1;
}

int Reset(Component *, tagSC_Reader *r) {
  if (Target *target = GetTheTarget()) {
    int32_t value = 0;
    if (target->GetTargetInfo(TI_OWN_RESET_COMMAND, &value))
      return 1; // the target's own RESET command takes the line
  }
  r->token = DSC_Scan(r);
  if (int asked = CF_SyntaxAsked(r, "RESET\n"); asked >= 0)
    return asked;
  if (!AtEnd(r))
    return 0;
  if (!GetTheTarget()) {
    CL_Error("There is no target loaded\n");
    return 0;
  }
  LogCmd("reset");
  // A target that refuses the reset has said why.
  if (!ResetTarget()) {
    // Nothing is reported through the reader here, so the error is noted by hand; without a
    // display the main program turns WN_ErrorShown into exit code 1.
    WN_NoteErrorShown();
    return 0;
  }
  return 1;
}

int Help(Component *component, tagSC_Reader *r) {
  r->token = DSC_Scan(r);
  // HELP <command> is the engine's, which also says when it knows no such command.
  if (r->token == SC_IDENT)
    return -1;
  if (!AtEnd(r)) {
    Report(r, "Syntax error: HELP [<command>]");
    return 0;
  }
  CL_Printf("HELP <command> shows the syntax of a command.\n");
  // Lists the host's commands; the -1 that follows keeps the line open for the later stages of
  // Execute.
  DisplayShortHelp(component, kProductName, TervalaBase::CommandTable());
  return -1;
}

// The table is passed on as a bare pointer without a count, so the row with the empty name and
// null handler has to stay last.
constexpr Disp_CmdTableH kCommands[] = {
    {"VER", Ver, "Shows the version of all loaded commands"},
    {"AUTOSIZE", Autosize, "Selects window sizing mode"},
    {"OPEN", Open, "Opens a component window"},
    {"SET", Set, "Loads a target component"},
    {"LOAD", LoadBoth, "Loads an application (Code & Symbols)"},
    {"LOADCODE", LoadCode, "Loads an application (Code only)"},
    {"LOADSYMBOLS", LoadSymbols, "Loads an application (Symbols only)"},
    {"FONT", Font, "Changes font in component windows"},
    {"BCKCOLOR", BckColor, "Changes background color of component windows"},
    {"SLAY", Slay, "Saves the layout and options of all components"},
    {"ACTIVATE", Activate, "Activates a window component (inout focus)"},
    {"CLOSE", Close, "Closes a component window"},
    {"EXIT", Exit, "Terminates this application"},
    {"RESET", Reset, "Resets the target MCU"},
    {"HELP", Help, "Displays available commands"},
    {"", nullptr, nullptr},
};

} // namespace

void CloseAllWindows() {
  Context *context = GetTheContext();
  // The windows are gathered first because closing one may take it out of the list, and the walk
  // through next would then go on from a component that is gone.
  std::vector<Component *> windows;
  for (Component *c = context ? context->First() : nullptr; c; c = c->next)
    if (c->Type() == COMP_WINDOW)
      windows.push_back(c);
  for (Component *window : windows)
    CloseComponent(window);
}

// True means the load may go on, at once when there is no target or it is not running. Otherwise
// the user must agree, and the target is then told to stop; on refusal it is left running.
bool ConfirmLoadWhileRunning() {
  Target *target = GetTheTarget();
  if (!target || !target->IsRunning())
    return true;
  if (WN_MessageBox("Loading a new application will stop the execution of the current one.", "Warning",
                    MB_OKCANCEL | MB_ICONEXCLAMATION) != IDOK)
    return false;
  StopTarget(GetTheContext());
  // The halt is reported before the load deletes the breakpoints: one that the program had just reached
  // is judged while it is still there, not taken for an illegal breakpoint afterwards.
  uint32_t start = SD_GetTime();
  // RunTarget is called until it answers 0, the target is replaced or 2000 units of SD_GetTime
  // have passed, so a target that never halts cannot hold the command up for good. The result is
  // true in each case.
  while (RunTarget(GetTheContext()) && GetTheTarget() == target && SD_GetTime() - start < 2000)
    SD_Wait(10);
  return true;
}

// The handlers use the host pointer without a null check, so it must be valid for as long as
// commands can run.
TervalaBase::TervalaBase(HostServices *host) : Component("TervalaBase"), host_(host) {}

const Disp_CmdTableH *TervalaBase::CommandTable() { return kCommands; }

// Each stage gets the whole line again, not the rest of it. The host's table comes first, so its
// commands win over base commands of the same name; HELP FONT, for example, is declined by Help
// with -1 and passes to the stages below.
int TervalaBase::Execute(const char *command) {
  int answer = ExecCommandTableH(this, command, kCommands);
  if (answer >= 0)
    return answer;
  answer = ExecuteBaseCmdCommand(command);
  if (answer >= 0)
    return answer;
  return ExecCommandTableH(this, command, nullptr);
}
