/*
 * Makes the host's decisions on plain strings, numbers and menu models, so the window code only
 * has to carry them out. Command line, projects, placements, toolbar and fonts are turned from or
 * into text here, and the menus are built as data and then extended. The menu functions depend on
 * each other: BuildMainMenu comes first, and the later ones find their popups by exact label or by
 * position. The tables are constant and built once, while RecentLayouts and TimerCounter keep
 * state between calls. A few functions reach outside, to list a directory, open a control point
 * dialog or notify components.
 */
#include "debugger/host/hostlogic.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "debugger/base/ctrlpt.h"
#include "platform/system.h"

// ---- the command line ----

namespace {

// The limit is applied after the position has moved past the whole name, so the cut tail is
// dropped and not read as the next word.
constexpr size_t kNameMax = 255;

// A name at `pos`: in double quotes up to the closing quote, else up to the next character at or below the
// blank.
std::string ReadName(std::string_view text, size_t &pos) {
  std::string name;
  if (pos < text.size() && text[pos] == '"') {
    size_t end = text.find('"', pos + 1);
    if (end == std::string_view::npos)
      end = text.size();
    name = text.substr(pos + 1, end - pos - 1);
    // Steps over the closing quote. For "a b" in quotes followed by c, the quote is found at 4,
    // the name is a b and reading goes on at 5. Without a closing quote the name takes the rest of
    // the text.
    pos = end < text.size() ? end + 1 : end;
  } else {
    size_t start = pos;
    while (pos < text.size() && static_cast<unsigned char>(text[pos]) > ' ')
      ++pos;
    name = text.substr(start, pos - start);
  }
  if (name.size() > kNameMax)
    name.resize(kNameMax);
  return name;
}

void SkipBlanks(std::string_view text, size_t &pos) {
  while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t'))
    ++pos;
}

} // namespace

// Walks the text once from left to right. In "-C start.cmd app.abs" the option moves the position
// to 3, ReadName takes start.cmd as the command file, and the next pass takes app.abs as the
// application.
HostCommandLine ParseHostCommandLine(std::string_view text) {
  HostCommandLine line;
  bool commandFileSeen = false;
  size_t pos = 0;
  while (true) {
    SkipBlanks(text, pos);
    if (pos >= text.size())
      break;
    char c = text[pos];
    if (c == '-' || c == '/') {
      char letter = pos + 1 < text.size() ? static_cast<char>(std::toupper(static_cast<unsigned char>(text[pos + 1]))) : 0;
      size_t wordEnd = text.find_first_of(" \t", pos);
      std::string_view word = text.substr(pos, wordEnd == std::string_view::npos ? text.npos : wordEnd - pos);
      // Help words are matched whole and before the option letters, because -h would otherwise be
      // recorded as an unknown option. These forms are case-sensitive, while the option letters
      // are not.
      if (c == '-' && (word == "--help" || word == "-H" || word == "-h" || word == "-?")) {
        line.help = true;
        pos += word.size();
        continue;
      }
      // A word of '-' that names no option is said, not ignored ('/' may also begin a path).
      if (c == '-' && letter != 'C' && letter != 'T' && letter != 'W' && line.unknown.empty())
        line.unknown = word;
      pos = std::min(pos + 3, text.size()); // the sign, the letter and the character after it
      if (letter == 'C') {
        SkipBlanks(text, pos);
        std::string name = ReadName(text, pos);
        // The first -C counts, even when its name is empty, which commandFileUnnamed records. The
        // name after a later -C is still read, so that it is not taken for the application.
        if (!commandFileSeen) {
          line.commandFile = name;
          line.commandFileUnnamed = name.empty();
          commandFileSeen = true;
        }
      } else if (letter == 'T') {
        line.autoClose = true;
      } else if (letter == 'W') {
        line.noStart = true;
      }
      continue;
    }
    std::string word = ReadName(text, pos);
    // The first non-empty word without a sign is the application; further ones are read and
    // dropped.
    if (line.application.empty())
      line.application = word;
  }
  return line;
}

const char *const kHostUsage =
    "usage: tervala [-C <command file>] [-W] [-T] [<application file>]\n"
    "  -C <file>  plays the command file at start; without a display it runs without any window and\n"
    "             exits with status 0 (1 when an error was shown, 2 when it could not start)\n"
    "  -W         loads the application file without starting it\n"
    "  -T         closes the debugger five minutes after start\n"
    "  --help     prints this text\n"
    "Without -C the main window opens (it needs a display). The targets read COMDEV, MCUID, COM1 and the\n"
    "other settings from the environment, default.env and project.ini of the working folder.\n"
    "In a command file HELP lists the commands and HELP <command> shows one's syntax; among them G, S and\n"
    "WAIT ;s run and wait, STEP, STEPOVER and STEPOUT step by source statement as the Run menu does, T and P\n"
    "by instruction, and WHERE shows the call chain as the procedure window does.\n";

// Builds the single string that ParseHostCommandLine reads, leaving out the program name.
// Arguments with blanks get quotes so that ReadName keeps them together: -C and my file become -C
// "my file".
std::string JoinArguments(int argc, char **argv) {
  std::string text;
  for (int i = 1; i < argc; ++i) {
    if (i > 1)
      text += ' ';
    std::string arg = argv[i];
    if (arg.find_first_of(" \t") != std::string::npos)
      text += '"' + arg + '"';
    else
      text += arg;
  }
  return text;
}

// The name is picked by the id's distance from ID_OPEN_MEMORY, so the seven ids must be
// consecutive and in the order of kNames. An id outside the range gives null.
const char *OpenCommandComponent(uint32_t id) {
  static const char *const kNames[] = {"memory", "module", "source", "assembly", "procedur", "data", "register"};
  if (id < ID_OPEN_MEMORY || id > ID_OPEN_REGISTER)
    return nullptr;
  return kNames[id - ID_OPEN_MEMORY];
}

// Returns 1 only when a dialog was opened and reported success, and only then are the components
// notified. A missing list, another id or a zero from the dialog gives 0 without any event.
int ControlPointsCommand(uint32_t id, CTRLPT_ControlPointList *list, void *parent) {
  if (!list)
    return 0;
  if (id == ID_BREAKPOINTS) {
    if (!list->OpenBreakpointsDialog(parent))
      return 0;
  } else if (id == ID_WATCHPOINTS) {
    if (!list->OpenWatchpointsDialog(parent))
      return 0;
    // The control points are updated before the event goes out, so components that react to it see
    // the new state.
    list->UpdateControlPoints();
  } else {
    return 0;
  }
  UpdateComponents(EV_CONTROLPOINTS_CHANGED, nullptr);
  return 1;
}

// ---- menus ----

void BuildMainMenu(MenuModel &menu) {
  // Clearing first makes a repeated call start afresh instead of doubling the popups. The labels
  // matter to code as well: "&Window" and "&Layout" are looked up by these exact texts, ampersand
  // included.
  menu.Clear();
  MenuModel *file = menu.AppendPopup("&File");
  file->Append(MENU_STRING, ID_APP_EXIT, "E&xit");
  MenuModel *view = menu.AppendPopup("&View");
  view->Append(MENU_CHECKED, ID_VIEW_TOOLBAR, "&Toolbar");
  view->Append(MENU_CHECKED, ID_VIEW_STATUS_BAR, "&Status Bar");
  MenuModel *run = menu.AppendPopup("&Run");
  run->Append(MENU_STRING, ID_RUN_START, "&Start/Continue\tF5");
  run->Append(MENU_STRING, ID_RUN_HALT, "&Halt\tF6");
  run->Append(MENU_SEPARATOR, 0, "");
  run->Append(MENU_STRING, ID_RUN_SINGLESTEP, "&Single Step\tF11");
  run->Append(MENU_STRING, ID_RUN_STEPOVER, "Step &Over\tF10");
  run->Append(MENU_STRING, ID_RUN_STEPOUT, "Step O&ut\tShift+F11");
  run->Append(MENU_SEPARATOR, 0, "");
  run->Append(MENU_STRING, ID_RUN_ASMSTEP, "&Assembly Step\tCtrl+F11");
  run->Append(MENU_STRING, ID_RUN_ASMSTEPOVER, "Assembly Step O&ver\tCtrl+F10");
  run->Append(MENU_STRING, ID_RUN_ASMSTEPOUT, "Assembly Ste&p Out\tCtrl+Shift+F11");
  run->Append(MENU_SEPARATOR, 0, "");
  run->Append(MENU_STRING, ID_BREAKPOINTS, "&Breakpoints...");
  run->Append(MENU_STRING, ID_WATCHPOINTS, "&Watchpoints...");
  MenuModel *target = menu.AppendPopup("&Target");
  target->Append(MENU_STRING, ID_TARGET_LOAD, "&Load...");
  target->Append(MENU_STRING, ID_TARGET_RESET, "&Reset");
  MenuModel *window = menu.AppendPopup("&Window");
  window->Append(MENU_STRING, ID_WINDOW_CASCADE, "&Cascade");
  window->Append(MENU_STRING, ID_WINDOW_TILE_HORZ, "&Tile");
  window->Append(MENU_STRING, ID_WINDOW_ARRANGE, "&Arrange Icons");
  MenuModel *options = window->AppendPopup("&Options");
  options->Append(MENU_CHECKED, ID_AUTOSIZE, "Autosi&ze");
  options->Append(MENU_CHECKED, ID_COMPONENT_MENU, "Component &Menu");
  MenuModel *layout = window->AppendPopup("&Layout");
  // Load and Store must stay the first two entries, since RebuildLayoutMenu removes whatever
  // stands from index 2 on.
  layout->Append(MENU_STRING, ID_LAYOUT_LOAD, "&Load");
  layout->Append(MENU_STRING, ID_LAYOUT_STORE, "&Store");
  MenuModel *help = menu.AppendPopup("&Help");
  help->Append(MENU_STRING, ID_HELP_FINDER, "&Help Topics");
  help->Append(MENU_SEPARATOR, 0, "");
  help->Append(MENU_STRING, ID_APP_ABOUT, "&About Zantro...");
}

// Compares the raw label, ampersand and case included, and looks only at popups of this one level.
// The first match wins, and -1 means none.
int FindPopup(const MenuModel &menu, std::string_view text) {
  for (int i = 0; i < menu.Count(); ++i)
    if (menu.At(i)->IsPopup() && menu.At(i)->text == text)
      return i;
  return -1;
}

// The new popup takes the place of Window and pushes it to the right. After BuildMainMenu, Window
// is at 4, so Component lands at 4 and Window moves to 5. Without a Window popup it goes to the
// end. The returned index is where Component now stands.
int InsertComponentMenu(MenuModel &menu) {
  int window = FindPopup(menu, "&Window");
  if (window < 0)
    window = menu.Count();
  MenuModel *component = menu.InsertPopup(window, "&Component");
  component->Append(MENU_STRING, ID_COMPONENT_OPEN, "&Open...");
  component->Append(MENU_SEPARATOR, 0, "");
  component->Append(MENU_STRING, ID_SET_TARGET, "Set &Target...");
  component->Append(MENU_SEPARATOR, 0, "");
  component->Append(MENU_STRING, ID_FONTS, "Fo&nts...");
  component->Append(MENU_STRING, ID_BKCOLOR, "&Background Color...");
  return window;
}

// Null means that either popup is missing; the result points into the menu and lasts only as long
// as that popup does.
MenuModel *LayoutPopup(MenuModel &menu) {
  int window = FindPopup(menu, "&Window");
  if (window < 0)
    return nullptr;
  MenuModel *popup = menu.SubMenu(window);
  int layout = FindPopup(*popup, "&Layout");
  return layout < 0 ? nullptr : popup->SubMenu(layout);
}

// A command may have several keys, as Copy has Ctrl+C and Ctrl+Ins. The keys of the run commands
// are also written as text after the tab in BuildMainMenu, so a change here needs the same change
// there.
const std::vector<AcceleratorRow> &AcceleratorTable() {
  static const std::vector<AcceleratorRow> kTable = {
      {"Ctrl+C", ID_EDIT_COPY},         {"Ctrl+Alt+Shift+H", ID_HELP_TEST},
      {"Ctrl+N", ID_FILE_NEW},          {"Ctrl+O", ID_FILE_OPEN},
      {"Ctrl+P", ID_FILE_PRINT},        {"Ctrl+S", ID_SAVE_PROJECT},
      {"Ctrl+V", ID_EDIT_PASTE},        {"Alt+Backspace", ID_EDIT_UNDO},
      {"Shift+Del", ID_EDIT_CUT},       {"F1", ID_HELP},
      {"Shift+F1", ID_CONTEXT_HELP},    {"F10", ID_RUN_STEPOVER},
      {"Ctrl+F10", ID_RUN_ASMSTEPOVER}, {"F11", ID_RUN_SINGLESTEP},
      {"Ctrl+F11", ID_RUN_ASMSTEP},     {"Shift+F11", ID_RUN_STEPOUT},
      {"Ctrl+Shift+F11", ID_RUN_ASMSTEPOUT}, {"F5", ID_RUN_START},
      {"Ctrl+Shift+F5", ID_RUN_RESTART}, {"F6", ID_RUN_HALT},
      {"Shift+F6", ID_PREV_PANE},       {"Ctrl+Ins", ID_EDIT_COPY},
      {"Shift+Ins", ID_EDIT_PASTE},     {"Ctrl+X", ID_EDIT_CUT},
      {"Ctrl+Z", ID_EDIT_UNDO},
  };
  return kTable;
}

// A 0 marks a separator. ParseToolbar uses this table both as the default toolbar and as the list
// of ids it accepts, so a button removed here also disappears from stored toolbars.
const std::vector<uint32_t> &ToolbarButtons() {
  static const std::vector<uint32_t> kButtons = {
      ID_FILE_NEW,       ID_FILE_OPEN,     ID_SAVE_PROJECT, 0,
      ID_EDIT_CUT,       ID_EDIT_COPY,     ID_EDIT_PASTE,   0,
      ID_APP_ABOUT,      ID_CONTEXT_HELP,  0,
      ID_RUN_START,      ID_RUN_SINGLESTEP, ID_RUN_STEPOVER, ID_RUN_STEPOUT, ID_RUN_ASMSTEP, ID_RUN_HALT, 0,
      ID_TARGET_RESET,
  };
  return kButtons;
}

// Each text holds a long description and a short name, split by a line break. An id without an
// entry gives an empty string, so the result is never null.
const char *CommandPrompt(uint32_t id) {
  struct Row {
    uint32_t id;
    const char *text;
  };
  static constexpr Row kPrompts[] = {
      {ID_FILE_NEW, "Create a new document\nNew"},
      {ID_FILE_OPEN, "Open an existing project or command file\nOpen"},
      {ID_SAVE_PROJECT, "Save the project\nSave Project"},
      {ID_EDIT_CUT, "Cut the selection and put it on the Clipboard\nCut"},
      {ID_EDIT_COPY, "Copy the selection and put it on the Clipboard\nCopy"},
      {ID_EDIT_PASTE, "Insert Clipboard contents\nPaste"},
      {ID_APP_ABOUT, "Display program information, version number and copyright\nAbout"},
      {ID_CONTEXT_HELP, "Display help for clicked on buttons, menus and windows\nHelp"},
      {ID_RUN_START, "Start or continue the application\nStart/Continue"},
      {ID_RUN_SINGLESTEP, "Step one source statement\nSingle Step"},
      {ID_RUN_STEPOVER, "Step over a call\nStep Over"},
      {ID_RUN_STEPOUT, "Run until the procedure returns\nStep Out"},
      {ID_RUN_ASMSTEP, "Step one instruction\nAssembly Step"},
      {ID_RUN_HALT, "Halt the application\nHalt"},
      {ID_TARGET_RESET, "Reset the target\nReset"},
      {ID_APP_EXIT, "Quit the application\nExit"},
  };
  for (const Row &row : kPrompts)
    if (row.id == id)
      return row.text;
  return "";
}

// Starting and stepping need a processor, a target and a halted program, while halting needs a
// target that runs. Loading is also allowed without a target. Ids that no case names count as
// enabled, so a command without a handler has to be listed here to appear disabled.
bool CommandEnabled(uint32_t id, const RunState &state) {
  switch (id) {
  case ID_RUN_START:
  case ID_RUN_SINGLESTEP:
  case ID_RUN_STEPOVER:
  case ID_RUN_STEPOUT:
  case ID_RUN_ASMSTEP:
  case ID_RUN_ASMSTEPOVER:
  case ID_RUN_ASMSTEPOUT:
    return state.cpu && state.target && !state.running;
  case ID_RUN_HALT:
    return state.target && state.running;
  case ID_TARGET_LOAD:
    return !state.target || !state.running;
  case ID_TARGET_RESET:
    return state.target;
  case ID_LAYOUT_LOAD:
  case ID_LAYOUT_STORE:
    return !state.layoutBusy;
  // Nothing handles these: the toolbar and the accelerators show them disabled.
  case ID_SAVE_PROJECT:
  case ID_FILE_NEW:
  case ID_FILE_OPEN:
  case ID_FILE_PRINT:
  case ID_EDIT_CUT:
  case ID_EDIT_COPY:
  case ID_EDIT_PASTE:
  case ID_EDIT_UNDO:
  case ID_PREV_PANE:
  case ID_NEXT_PANE:
    return false;
  default:
    // The recent layouts are a range of ids and are tested here instead of in a case. They follow
    // the same rule as loading and storing a layout.
    if (id >= ID_RECENT_LAYOUT1 && id <= ID_RECENT_LAYOUT4)
      return !state.layoutBusy;
    return true;
  }
}

// ---- placement ----

Fractions RecordFractions(const HostRect &frame, int clientWidth, int clientHeight, Fractions old) {
  // A client area without size would mean a division by zero, so the last good fractions are kept.
  if (clientWidth <= 0 || clientHeight <= 0)
    return old;
  Fractions f;
  // A frame 200 wide in a client 800 wide gives 0.25.
  f.width = static_cast<float>(frame.Width()) / static_cast<float>(clientWidth);
  f.height = static_cast<float>(frame.Height()) / static_cast<float>(clientHeight);
  f.left = static_cast<float>(frame.left) / static_cast<float>(clientWidth);
  f.top = static_cast<float>(frame.top) / static_cast<float>(clientHeight);
  return f;
}

HostRect PlaceProportionally(const Fractions &f, int clientWidth, int clientHeight) {
  // Adding a half before the cast rounds a positive value to the nearest pixel: 250.25 becomes 250
  // and 250.75 becomes 251.
  auto round = [](float value) { return static_cast<int>(value + 0.5f); };
  HostRect rect;
  rect.left = round(static_cast<float>(clientWidth) * f.left);
  rect.top = round(static_cast<float>(clientHeight) * f.top);
  // The width is rounded by itself and added to the rounded left edge, so a frame keeps the same
  // width wherever it stands.
  rect.right = rect.left + round(static_cast<float>(clientWidth) * f.width);
  rect.bottom = rect.top + round(static_cast<float>(clientHeight) * f.height);
  return rect;
}

bool OpenRectangle(int x, int y, int width, int height, int clientWidth, int clientHeight, HostRect &rect) {
  // A negative size is refused and rect stays as it was. A negative x or y is accepted.
  if (width < 0 || height < 0)
    return false;
  // Percentages are multiplied in 64 bits, so neither the sum of position and size nor the product
  // overflows an int. The cast cuts off the fraction.
  auto scale = [](int64_t percent, int size) { return static_cast<int>(static_cast<double>(percent * size) * 0.01); };
  rect.left = scale(x, clientWidth);
  rect.top = scale(y, clientHeight);
  // The right edge is scaled from the sum, so neighbours meet without a gap. In a client 333 wide,
  // a window at 0 with width 60 ends at 199, and one starting at 60 begins at 199.
  rect.right = scale(static_cast<int64_t>(x) + width, clientWidth);
  rect.bottom = scale(static_cast<int64_t>(y) + height, clientHeight);
  return true;
}

// ---- colours and lines ----

const std::vector<NamedColour> &ColourTable() {
  // The lowest byte is red and the third is blue, so RED is 0x000080 and BLUE is 0x800000. Every
  // value occurs once, which lets ColourName find a single name for it.
  static const std::vector<NamedColour> kColours = {
      {"BLACK", 0x000000},       {"RED", 0x000080},        {"GREEN", 0x008000},       {"YELLOW", 0x008080},
      {"BLUE", 0x800000},        {"PURPLE", 0x800080},     {"CYAN", 0x808000},        {"WHITE", 0xFFFFFF},
      {"GREY", 0x808080},        {"LIGHTGREY", 0xC0C0C0},  {"LIGHTRED", 0x0000FF},    {"LIGHTGREEN", 0x00FF00},
      {"LIGHTYELLOW", 0x00FFFF}, {"LIGHTBLUE", 0xFF0000},  {"LIGHTPURPLE", 0xFF00FF}, {"LIGHTCYAN", 0xFFFF00},
  };
  return kColours;
}

// Case does not matter. When no name matches, colour keeps its old value.
bool ColourByName(std::string_view name, COLORREF &colour) {
  for (const NamedColour &row : ColourTable())
    if (PLAT_EqualNoCase(name, row.name)) {
      colour = row.value;
      return true;
    }
  return false;
}

// Only the low 24 bits are compared, so a value with flags in the top byte still finds a name. A
// caller that must keep the flags has to test them itself, as FontLine does.
const char *ColourName(COLORREF colour) {
  for (const NamedColour &row : ColourTable())
    if (row.value == (colour & 0xFFFFFF))
      return row.name;
  return nullptr;
}

// Writes the words that FontStyleWord understands and leaves out the defaults. Face Courier, 9
// points, black and weight 700 give font 'Courier' 9 BLACK BOLD, while weight 400 and an upright
// slant add nothing.
std::string FontLine(const SessionFont &font, COLORREF textColour) {
  std::string line = "font '" + font.face + "' " + std::to_string(font.points) + ' ';
  const char *name = ColourName(textColour);
  // A text colour is stored unchanged, so a value with flags has no name.
  if (name && (textColour & ~0xFFFFFFu) == 0)
    line += name;
  else
    line += std::to_string(static_cast<int32_t>(textColour));
  if (font.weight == 700)
    line += " BOLD";
  else if (font.weight != 400)
    line += " WEIGHT " + std::to_string(font.weight);
  if (font.slant == SLANT_ITALIC)
    line += " ITALIC";
  else if (font.slant == SLANT_OBLIQUE)
    line += " OBLIQUE";
  return line;
}

// Changes just the property that the word names, so several words can be applied in turn. WEIGHT
// changes nothing yet: weightFollows tells the caller that the number comes next. False means the
// word is no style.
bool FontStyleWord(std::string_view word, SessionFont &font, bool &weightFollows) {
  weightFollows = false;
  if (PLAT_EqualNoCase(word, "BOLD"))
    font.weight = 700;
  else if (PLAT_EqualNoCase(word, "ITALIC"))
    font.slant = SLANT_ITALIC;
  else if (PLAT_EqualNoCase(word, "OBLIQUE"))
    font.slant = SLANT_OBLIQUE;
  else if (PLAT_EqualNoCase(word, "WEIGHT"))
    weightFollows = true;
  else
    return false;
  return true;
}

std::string BackgroundLine(COLORREF stored) {
  // Unlike in FontLine, the top byte does not prevent a name: 0x02000080 is written as RED and
  // loses its flags. Only unnamed colours keep the whole value.
  if (const char *name = ColourName(stored))
    return std::string("bckcolor ") + name;
  return "bckcolor " + std::to_string(static_cast<int32_t>(stored));
}

std::string AutosizeLine(bool on) { return on ? "AUTOSIZE on" : "AUTOSIZE off"; }

std::string ActivateLine(const std::vector<std::string> &bottomToTop) {
  if (bottomToTop.empty())
    return "";
  std::string line = "ACTIVATE ";
  size_t count = std::min<size_t>(bottomToTop.size(), 64);
  // The topmost names count most: with more than 64 windows the bottom ones are left out.
  for (size_t i = bottomToTop.size() - count; i < bottomToTop.size(); ++i)
    line += bottomToTop[i] + ' ';
  return line;
}

std::string CommandProjectText(const std::string &target, const std::string &application,
                               const std::string &layoutPath, bool layoutWritten) {
  // The order of the lines is the order of work: the target is set before the application is
  // loaded, and open windows are closed before the layout is called. A part that is empty or was
  // not written leaves no line.
  std::string text;
  if (!target.empty())
    text += "set " + target + '\n';
  if (!application.empty())
    text += "load " + application + '\n';
  if (layoutWritten)
    text += "CLOSE *\ncall " + layoutPath + '\n';
  return text;
}

std::string ProjectLayoutPath(const std::string &projectPath) {
  size_t slash = projectPath.find_last_of('/');
  size_t dot = projectPath.rfind('.');
  // A dot counts only behind the last slash, so /a/p.ini becomes /a/p.tvl, while /a.b/proj has no
  // extension and becomes /a.b/proj.tvl.
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash))
    return projectPath.substr(0, dot) + ".tvl";
  return projectPath + ".tvl";
}

// ---- projects ----

bool ParseWindowEntry(const std::string &value, WindowEntry &entry) {
  char name[256] = "";
  // Numbers missing from the text stay at -1: "Memory 60 60" gives left and top 60 and a size of
  // -1, which OpenRectangle refuses.
  long numbers[4] = {-1, -1, -1, -1};
  // The width 255 leaves room for the terminating zero in the 256 bytes of name.
  int got = std::sscanf(value.c_str(), "%255s %ld %ld %ld %ld", name, &numbers[0], &numbers[1], &numbers[2],
                        &numbers[3]);
  if (got < 1 || !name[0])
    return false;
  entry.name = name;
  entry.left = static_cast<int32_t>(numbers[0]);
  entry.top = static_cast<int32_t>(numbers[1]);
  entry.width = static_cast<int32_t>(numbers[2]);
  entry.height = static_cast<int32_t>(numbers[3]);
  return true;
}

const std::vector<DefaultWindow> &DefaultLayout() {
  // The windows fill two columns, 60 and 40 wide. The heights add up to 100 in both: 30, 25, 23
  // and 22 on the left, 30, 30 and 40 on the right. Data occurs twice, so a name does not identify
  // an entry.
  static const std::vector<DefaultWindow> kWindows = {
      {"Source", 0, 0, 60, 30},   {"Assembly", 60, 0, 40, 30}, {"Procedur", 0, 30, 60, 25},
      {"Register", 60, 30, 40, 30}, {"Memory", 60, 60, 40, 40}, {"Data", 0, 55, 60, 23},
      {"Data", 0, 78, 60, 22},
  };
  return kWindows;
}

std::string FormatPlacement(const Placement &p) {
  // Ten 32-bit numbers with their signs and nine commas need at most 117 characters, so nothing is
  // cut off.
  char text[160];
  std::snprintf(text, sizeof text, "%u,%u,%d,%d,%d,%d,%d,%d,%d,%d", p.flags, p.showCommand, p.minX, p.minY, p.maxX,
                p.maxY, p.normal.left, p.normal.top, p.normal.right, p.normal.bottom);
  return text;
}

bool ParsePlacement(const std::string &text, Placement &p) {
  // Reading goes into a local copy, so p stays unchanged when the text is refused.
  Placement read;
  char rest = 0;
  int got = std::sscanf(text.c_str(), "%u,%u,%d,%d,%d,%d,%d,%d,%d,%d%c", &read.flags, &read.showCommand, &read.minX,
                        &read.minY, &read.maxX, &read.maxY, &read.normal.left, &read.normal.top, &read.normal.right,
                        &read.normal.bottom, &rest);
  // Exactly ten conversions are required. Fewer means a missing number, and eleven means that the
  // last %c found something behind the tenth, even a single blank.
  if (got != 10)
    return false;
  p = read;
  return true;
}

std::string FormatToolbar(const std::vector<uint32_t> &buttons) {
  std::string text;
  for (uint32_t id : buttons)
    text += std::to_string(id) + ' ';
  return text;
}

std::vector<uint32_t> ParseToolbar(const std::string &text) {
  const std::vector<uint32_t> &table = ToolbarButtons();
  // These defaults answer an empty text and also a text with any token that is not a number. One
  // bad token discards everything read before it.
  std::vector<uint32_t> defaults(table.begin(), table.end()); // up to and including Reset, the last
  std::vector<uint32_t> buttons;
  size_t pos = 0;
  bool any = false;
  while (true) {
    while (pos < text.size() && std::isspace(static_cast<unsigned char>(text[pos])))
      ++pos;
    if (pos >= text.size())
      break;
    size_t end = pos;
    while (end < text.size() && !std::isspace(static_cast<unsigned char>(text[end])))
      ++end;
    std::string token = text.substr(pos, end - pos);
    pos = end;
    char *stop = nullptr;
    // Base 0 accepts decimal, 0x for hexadecimal and a leading 0 for octal. FormatToolbar writes
    // decimal.
    long id = std::strtol(token.c_str(), &stop, 0);
    if (!stop || *stop || token.empty())
      return defaults;
    // This is set even for a number that the table lacks. Such ids are skipped, so a text made up
    // only of them gives an empty list, not the defaults.
    any = true;
    for (uint32_t button : table)
      if (button == static_cast<uint32_t>(id)) {
        buttons.push_back(button);
        // The table holds 0 four times, so without this stop each stored separator would come back
        // as four.
        break;
      }
  }
  return any ? buttons : defaults;
}

// ---- recent layouts ----

void RecentLayouts::Add(const std::string &path) {
  if (entries_[0] == path)
    return;
  // Starts with the last slot, so a new path pushes out the oldest one. A known path only moves
  // up: adding C to A, B, C, D gives C, A, B, D, while adding E gives E, A, B, C.
  int found = 3;
  for (int i = 1; i < 4; ++i)
    if (entries_[i] == path) {
      found = i;
      break;
    }
  for (int i = found; i > 0; --i)
    entries_[i] = entries_[i - 1];
  entries_[0] = path;
}

void RecentLayouts::Remove(int index) {
  if (index < 0 || index > 3)
    return;
  // The later entries close the gap, so empty slots stay at the end. RebuildLayoutMenu depends on
  // this when it takes an empty first entry for an empty list.
  for (int i = index; i < 3; ++i)
    entries_[i] = entries_[i + 1];
  entries_[3].clear();
}

// A file in the current folder is shown by its name alone: with /work/ as current folder,
// /work/a.tvl becomes a.tvl. Other paths stay whole. Empty slots give no text, so the result can
// be shorter than four.
std::vector<std::string> RecentLayouts::MenuTexts(const std::string &currentDir) const {
  std::vector<std::string> texts;
  for (const std::string &path : entries_) {
    if (path.empty())
      continue;
    size_t slash = path.find_last_of('/');
    std::string dir = slash == std::string::npos ? "" : path.substr(0, slash);
    std::string current = currentDir;
    // Trailing slashes go because dir has none; a lone slash is kept.
    while (current.size() > 1 && current.back() == '/')
      current.pop_back();
    if (slash == std::string::npos || PLAT_EqualNoCase(dir, current))
      texts.push_back(slash == std::string::npos ? path : path.substr(slash + 1));
    else
      texts.push_back(path);
  }
  return texts;
}

void RebuildLayoutMenu(MenuModel &layoutPopup, const RecentLayouts &recent, const std::string &currentDir) {
  // Removes the separator and the entries of an earlier call, so the menu can be rebuilt any
  // number of times.
  while (layoutPopup.Count() > 2)
    layoutPopup.RemoveAt(2);
  if (recent.At(0).empty())
    return;
  layoutPopup.Append(MENU_SEPARATOR, 0, "");
  std::vector<std::string> texts = recent.MenuTexts(currentDir);
  // The i-th text gets the i-th id, which matches the i-th stored path as long as the list has no
  // gaps.
  for (size_t i = 0; i < texts.size(); ++i)
    layoutPopup.Append(MENU_STRING, ID_RECENT_LAYOUT1 + static_cast<uint32_t>(i), texts[i]);
}

// ---- timers ----

bool TimerCounter::OnTimer(int id) {
  if (id == TIMER_TICK)
    tick_ = true;
  // Calls are counted whatever timer they come from, and every fifth one returns true. Only
  // TIMER_TICK also sets the tick flag.
  if (++count_ < 5)
    return false;
  count_ = 0;
  return true;
}

// Reading the flag clears it, so several ticks since the last call count as one.
bool TimerCounter::TakeTick() {
  bool tick = tick_;
  tick_ = false;
  return tick;
}

// ---- component choice and the load dialog ----

std::vector<std::string> ComponentChoices(const std::string &dir, const char *kind) {
  std::vector<std::string> names;
  // A null kind leaves just the dot as suffix.
  std::string suffix = std::string(".") + (kind ? kind : "");
  for (const DirEntry &entry : PLAT_ListDirectory(dir)) {
    const std::string &file = entry.name;
    // The size test also drops a file that consists of the suffix alone, which would give an empty
    // name. The suffix is compared without regard to case.
    if (file.size() <= suffix.size() || !PLAT_EqualNoCase(file.substr(file.size() - suffix.size()), suffix))
      continue;
    std::string name = file.substr(0, file.size() - suffix.size());
    // Brings names to one spelling, so MEMORY and memory both appear as Memory. Sorting comes
    // afterwards and therefore follows the names as shown.
    for (size_t i = 0; i < name.size(); ++i)
      name[i] = static_cast<char>(i ? std::tolower(static_cast<unsigned char>(name[i]))
                                    : std::toupper(static_cast<unsigned char>(name[i])));
    names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Undoes only the capital that ComponentChoices put in front. Other capitals of the file name are
// not restored: myView was listed as Myview and comes back as myview.
std::string ChosenComponentName(const std::string &entry) {
  std::string name = entry;
  if (!name.empty())
    name[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(name[0])));
  return name;
}

int LoadKindOfButton(int button) {
  switch (button) {
  case IDC_LOAD_CODE:
    return 1;
  case IDC_LOAD_SYMBOLS:
    return 2;
  default:
    return 3;
  }
}

// Turns pairs of description and patterns separated by bars into Qt's form. "Text
// (*.txt)|*.txt;*.log|All (*.*)|*.*||" becomes "Text (*.txt *.log);;All (*)".
std::string QtFilterOf(const std::string &filter) {
  std::vector<std::string> parts;
  size_t pos = 0;
  // The comparison includes the end, so the piece behind the last bar is kept even when it is
  // empty.
  while (pos <= filter.size()) {
    size_t bar = filter.find('|', pos);
    if (bar == std::string::npos)
      bar = filter.size();
    parts.push_back(filter.substr(pos, bar - pos));
    pos = bar + 1;
  }
  std::string out;
  for (size_t i = 0; i + 1 < parts.size(); i += 2) {
    std::string description = parts[i], patterns = parts[i + 1];
    // An empty description ends the list, as the doubled bar at the end of a filter does.
    if (description.empty())
      break;
    size_t open = description.rfind('(');
    // Patterns already shown in brackets are removed, because the converted list is appended in
    // brackets below and they would appear twice.
    if (open != std::string::npos && description.back() == ')') {
      description.erase(open);
      while (!description.empty() && description.back() == ' ')
        description.pop_back();
    }
    std::string list;
    size_t start = 0;
    while (start <= patterns.size()) {
      size_t semi = patterns.find(';', start);
      if (semi == std::string::npos)
        semi = patterns.size();
      std::string one = patterns.substr(start, semi - start);
      while (!one.empty() && one.front() == ' ')
        one.erase(0, 1);
      // In Qt the pattern *.* matches only names with a dot, so it is replaced by one that matches
      // all files.
      if (one == "*.*")
        one = "*";
      if (!one.empty())
        list += (list.empty() ? "" : " ") + one;
      start = semi + 1;
    }
    if (!out.empty())
      out += ";;";
    out += description + " (" + list + ")";
  }
  return out;
}

// The splash is left out without a display and when autotest is ON in any case; every other value
// allows it.
bool SplashWanted(bool headless, const std::string &autotest) {
  return !headless && !PLAT_EqualNoCase(autotest, "ON");
}

// ---- help ----

std::vector<uint32_t> FixedHelpIds() {
  std::vector<uint32_t> ids;
  MenuModel menu;
  BuildMainMenu(menu);
  InsertComponentMenu(menu);
  menu.Enumerate([&](const MenuItem &item, int) {
    // A command reachable from several places is listed once. Items without an id, such as
    // separators, are skipped. The offset 0x10000 marks commands, so id 5 becomes 0x10005.
    if (item.id && std::find(ids.begin(), ids.end(), item.id + 0x10000) == ids.end())
      ids.push_back(item.id + 0x10000);
  });
  for (uint32_t id : ToolbarButtons())
    if (id && std::find(ids.begin(), ids.end(), id + 0x10000) == ids.end())
      ids.push_back(id + 0x10000);
  // Resources get the offset 0x20000, which keeps them apart from a command with the same number.
  for (uint32_t resource : {128u, 145u, 146u, 148u})
    ids.push_back(resource + 0x20000);
  return ids;
}

std::string HelpTestText(uint32_t helpId, bool mapped, uint32_t topic, const std::string &helpFile) {
  // snprintf stops at 511 characters, so a very long help file name is cut instead of overrunning
  // the buffer.
  char text[512];
  if (mapped)
    std::snprintf(text, sizeof text,
                  "Internal Help Test Mode\n\nPress Ctrl Shift Alt h together to disable this mode\n\nBasic Help Id "
                  "0x%x was called and mapped to topic id 0x%x in helpfile %s",
                  helpId, topic, helpFile.c_str());
  else
    std::snprintf(text, sizeof text,
                  "Internal Help Test Mode\n\nPress Ctrl Shift Alt h together to disable this mode\n\nUnknown Help "
                  "Topic Id (%x) was called, add correct help ids and help file name",
                  helpId);
  return text;
}

MenuBarHelp MenuBarHelpOf(const MenuModel &mainMenu, int firstMerged, int merged, const MenuModel *windowMenu,
                          const std::vector<int> &path) {
  MenuBarHelp help;
  if (path.empty())
    return help;
  // A first index in this range belongs to the window's own menu. With firstMerged 4, path 5, 1
  // and a window menu of one plain item and two popups, k starts at 1, the second popup at index 2
  // is found, and windowPath becomes 2, 1.
  if (path[0] >= firstMerged && path[0] < firstMerged + merged) {
    // Only the popups of the window's menu are merged: the k-th merged one is its k-th popup.
    for (int i = 0, k = path[0] - firstMerged; windowMenu && i < windowMenu->Count(); ++i)
      if (windowMenu->At(i)->IsPopup() && k-- == 0) {
        help.window = true;
        help.windowPath.push_back(i);
        // Only the first index needs translating; the deeper ones already count within the popup.
        help.windowPath.insert(help.windowPath.end(), path.begin() + 1, path.end());
        break;
      }
    return help;
  }
  const MenuModel *menu = &mainMenu;
  for (size_t depth = 0; menu && depth < path.size(); ++depth) {
    const MenuItem *item = menu->At(path[depth]);
    if (!item || item->separator)
      break;
    if (!item->IsPopup()) {
      // A help id is given only when the path ends exactly on a command. A path that stops on a
      // popup, hits a separator or leads beyond a command leaves helpId as it was.
      if (depth + 1 == path.size() && item->id)
        help.helpId = item->id + 0x10000;
      break;
    }
    menu = item->popup.get();
  }
  return help;
}
