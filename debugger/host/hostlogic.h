// The main program's logic without windows: the command line, the menu, toolbar and accelerator tables
// with their enabling rules, placement of component frames, colour names and the lines of layouts and
// command-file projects, the recent-layout list, and the timer counting. The windows stay thin on top.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "debugger/base/context.h"
#include "debugger/windows/common/printids.h"
#include "platform/menumodel.h"

// ---- the command line ----

struct HostCommandLine {
  std::string commandFile; // -C
  bool commandFileUnnamed = false; // the first -C has no name after it
  std::string application; // the first word that is no option
  bool noStart = false;    // -W
  bool autoClose = false;  // -T
  bool help = false;       // --help, -H, -?: the usage, nothing else
  std::string unknown;     // the first option word beginning with '-' that is none of these
};

// The usage that --help prints.
extern const char *const kHostUsage;

// The text after the program name. An option begins with '-' or '/', its letter is taken in either case
// and the character after the letter is skipped. A name may be written in double quotes to hold blanks.
HostCommandLine ParseHostCommandLine(std::string_view text);
// Joins program arguments into such a text; an argument holding blanks is put in double quotes.
std::string JoinArguments(int argc, char **argv);

constexpr uint32_t kAutoCloseMs = 300000;

// ---- command ids ----

enum : uint32_t {
  ID_TARGET_LOAD = 7022,
  ID_FONTS = 7024,
  ID_BKCOLOR = 7025,
  ID_OPEN_IO = 7028,
  ID_CLOSE_IO = 7029,
  ID_RECENT_LAYOUT1 = 7035,
  ID_RECENT_LAYOUT4 = 7038,
  ID_RUN_SINGLESTEP = 32776,
  ID_RUN_START = 32777,
  ID_RUN_HALT = 32778,
  ID_RUN_STEPOUT = 32780,
  ID_RUN_ASMSTEP = 32781,
  ID_RUN_STEPOVER = 32782,
  ID_AUTOSIZE = 32788,
  ID_LAYOUT_LOAD = 32789,
  ID_LAYOUT_STORE = 32790,
  ID_SAVE_PROJECT_AS = 32794,
  ID_SAVE_PROJECT = 32795,
  ID_RUN_RESTART = 32798,
  ID_BREAKPOINTS = 32800,
  ID_WATCHPOINTS = 32801,
  ID_COMPONENT_MENU = 32802,
  ID_TARGET_RESET = 32806,
  ID_RUN_ASMSTEPOVER = 32808,
  ID_RUN_ASMSTEPOUT = 32809,
  ID_HELP_TEST = 32810,
  ID_OPEN_MEMORY = 32813, // 32813 to 32819: memory, module, source, assembly, procedur, data, register
  ID_OPEN_REGISTER = 32819,
  ID_HIDE_TITLE = 32824,
  ID_HIDE_HEADLINE = 32825,
  ID_SMALL_BORDER = 32827,
  ID_CUSTOMIZE = 32829,
  ID_COMPONENT_OPEN = 32830,
  ID_SET_TARGET = 32832,
  ID_TARGET_MENU_FIRST = 821,
  ID_TARGET_MENU_LAST = 850,
  ID_FILE_NEW = 57600,
  ID_FILE_OPEN = 57601,
  ID_FILE_PRINT_SETUP = 57606,
  ID_EDIT_COPY = 57634,
  ID_EDIT_CUT = 57635,
  ID_EDIT_PASTE = 57637,
  ID_EDIT_UNDO = 57643,
  ID_WINDOW_ARRANGE = 57649,
  ID_WINDOW_CASCADE = 57650,
  ID_WINDOW_TILE_HORZ = 57651,
  ID_WINDOW_TILE_VERT = 57652,
  ID_APP_ABOUT = 57664,
  ID_APP_EXIT = 57665,
  ID_HELP_FINDER = 57667,
  ID_CONTEXT_HELP = 57669,
  ID_HELP = 57670,
  ID_NEXT_PANE = 57680,
  ID_PREV_PANE = 57681,
  ID_VIEW_TOOLBAR = 59392,
  ID_VIEW_STATUS_BAR = 59393,
};

// The window names of the toolbar ids 32813 to 32819, in id order.
const char *OpenCommandComponent(uint32_t id);

class CTRLPT_ControlPointList;
// Breakpoints... and Watchpoints...: the list's dialog, and after OK the news of the change to every
// component. Answers whether the dialog ended with OK.
int ControlPointsCommand(uint32_t id, CTRLPT_ControlPointList *list, void *parent);

// ---- menus, accelerators, toolbar ----

// The main menu (File, View, Run, Target, Window with Options and Layout, Help).
void BuildMainMenu(MenuModel &menu);
// The Component popup in front of the Window popup; its position.
int InsertComponentMenu(MenuModel &menu);
// Position of a top-level popup by its text ("&Window"); -1 when absent.
int FindPopup(const MenuModel &menu, std::string_view text);
// The Layout popup inside the Window popup; null when absent.
MenuModel *LayoutPopup(MenuModel &menu);

struct AcceleratorRow {
  const char *keys; // as Qt reads a key sequence: "Ctrl+Shift+F11"
  uint32_t id;
};
const std::vector<AcceleratorRow> &AcceleratorTable();
// The toolbar's buttons; 0 is a separator.
const std::vector<uint32_t> &ToolbarButtons();
// The status text of a command: description, newline, tool tip; empty when there is none.
const char *CommandPrompt(uint32_t id);

// The session state the enabling rules read.
struct RunState {
  bool cpu = false;     // a cpu plug-in is attached
  bool target = false;  // a target exists
  bool running = false; // it runs
  bool layoutBusy = false;
};
// Whether a command id is enabled: by its rule, or, without one, whether anything handles it. Ids that
// nothing handles (Save Project, New, Open on the toolbar) are shown disabled.
bool CommandEnabled(uint32_t id, const RunState &state);

// ---- placement ----

struct HostRect {
  int left = 0, top = 0, right = 0, bottom = 0;
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  bool operator==(const HostRect &) const = default;
};

struct Fractions {
  float left = 0, top = 0, width = 0.5f, height = 0.5f;
};
// The frame's window rectangle against the client's size; unchanged for a client of zero width or height.
Fractions RecordFractions(const HostRect &frame, int clientWidth, int clientHeight, Fractions old);
// The frame's rectangle from its fractions, each edge rounded.
HostRect PlaceProportionally(const Fractions &f, int clientWidth, int clientHeight);
// The OPEN rectangle from percentages; false (the default position) when width or height is negative.
bool OpenRectangle(int x, int y, int width, int height, int clientWidth, int clientHeight, HostRect &rect);

// ---- colours and layout lines ----

constexpr COLORREF kPaletteRelative = 0x2000000;
bool ColourByName(std::string_view name, COLORREF &colour);
struct NamedColour {
  const char *name;
  COLORREF value;
};
// The sixteen named colours, in the order the font dialog offers them.
const std::vector<NamedColour> &ColourTable();
// The name of an RGB value (the lower 24 bits); null when it has none.
const char *ColourName(COLORREF colour);
// The session font as a layout and the FONT command keep it: face name, size in points, weight (100 to 900,
// 400 the normal one) and slant.
enum FontSlant { SLANT_UPRIGHT, SLANT_ITALIC, SLANT_OBLIQUE };
struct SessionFont {
  std::string face = "Courier New";
  int points = 9;
  int weight = 400;
  int slant = SLANT_UPRIGHT;
  bool operator==(const SessionFont &) const = default;
};
// "font '<face>' <points> <colour>", then the style when it is not the plain one: BOLD (weight 700) or
// WEIGHT <n>, and ITALIC or OBLIQUE. A line without the style is a plain font, as older layouts hold it.
std::string FontLine(const SessionFont &font, COLORREF textColour);
// One word of a font's style after its size and colour (case-blind): BOLD, ITALIC, OBLIQUE or WEIGHT (whose
// number follows). False for any other word, which then is a colour's.
bool FontStyleWord(std::string_view word, SessionFont &font, bool &weightFollows);
std::string BackgroundLine(COLORREF stored);
std::string AutosizeLine(bool on);
// "ACTIVATE " and each name with a blank, bottom of the stacking order first; empty without windows. At
// most 64 names.
std::string ActivateLine(const std::vector<std::string> &bottomToTop);
// A command-file project: set, load, and CLOSE * with call when its layout file could be made.
std::string CommandProjectText(const std::string &target, const std::string &application,
                               const std::string &layoutPath, bool layoutWritten);
// The layout file of a command-file project: same directory and base name, extension "tvl".
std::string ProjectLayoutPath(const std::string &projectPath);

// ---- projects ----

struct WindowEntry {
  std::string name;
  int32_t left = -1, top = -1, width = -1, height = -1;
};
// A "Window<n>" value: name and four numbers, missing ones -1. false without a name.
bool ParseWindowEntry(const std::string &value, WindowEntry &entry);

struct DefaultWindow {
  const char *name;
  int left, top, width, height;
};
const std::vector<DefaultWindow> &DefaultLayout();

// The platform's window placement as the project keeps it.
struct Placement {
  uint32_t flags = 0, showCommand = 1;
  int32_t minX = -1, minY = -1, maxX = -1, maxY = -1;
  HostRect normal;
};
std::string FormatPlacement(const Placement &placement);
bool ParsePlacement(const std::string &text, Placement &placement);

// "TOOLBAR": each id with a blank, separators 0.
std::string FormatToolbar(const std::vector<uint32_t> &buttons);
// The buttons of a "TOOLBAR" value against the button table: ids not in it are skipped; an empty value or
// one with a token that is no number gives the default buttons (those up to and including Reset).
std::vector<uint32_t> ParseToolbar(const std::string &text);

// ---- recent layouts ----

class RecentLayouts {
public:
  // Equal to entry 1: nothing; equal to 2, 3 or 4: that entry moves to the front; else to the front.
  void Add(const std::string &path);
  // Removes entry `index` (0 to 3); the later ones move up.
  void Remove(int index);
  const std::string &At(int index) const { return entries_[index]; }
  void Set(int index, const std::string &path) { entries_[index] = path; }
  // The menu text of each non-empty entry: the file name when its directory is the current directory
  // (compared ignoring case), else the full path.
  std::vector<std::string> MenuTexts(const std::string &currentDir) const;

private:
  std::array<std::string, 4> entries_;
};

// Rebuilds the Layout popup: Load and Store, then a separator and the recent layouts (ids 7035 on).
void RebuildLayoutMenu(MenuModel &layoutPopup, const RecentLayouts &recent, const std::string &currentDir);

// ---- timers ----

enum { TIMER_TICK = 202, TIMER_SLOW = 203 };

class TimerCounter {
public:
  // A timer message: timer 202 sets the tick; true on every fifth message of either timer (EV_SLOW_TICK).
  bool OnTimer(int id);
  // The pending tick, cleared.
  bool TakeTick();

private:
  int count_ = 0;
  bool tick_ = false;
};

// The automatic close of -T: armed at start-up, due once when the clock has passed the deadline.
class AutoClose {
public:
  void Arm(uint32_t now) {
    deadline_ = now + kAutoCloseMs;
    armed_ = true;
  }
  // True once, at the first call at or after the deadline; the close is disarmed then.
  bool Due(uint32_t now) {
    if (!armed_ || static_cast<int32_t>(now - deadline_) < 0)
      return false;
    armed_ = false;
    return true;
  }
  bool Armed() const { return armed_; }

private:
  uint32_t deadline_ = 0;
  bool armed_ = false;
};

// ---- component choice and the load dialog ----

// The component libraries of a kind ("wnd", "tgt", "io") in a folder, each as its file name without the
// extension, the first letter upper-case and the rest lower-case, sorted.
std::vector<std::string> ComponentChoices(const std::string &dir, const char *kind);
// The chosen entry with its first letter lower-cased.
std::string ChosenComponentName(const std::string &entry);
// The load dialog's radio buttons: 1004 code and symbols (3), 1005 code only (1), 1006 symbols only (2).
enum { IDC_LOAD_BOTH = 1004, IDC_LOAD_CODE = 1005, IDC_LOAD_SYMBOLS = 1006 };
int LoadKindOfButton(int button);
// A dialog filter of the design ("Text (*.txt)|*.txt|All Files (*.*)|*.*||") in Qt's form
// ("Text (*.txt);;All Files (*)").
std::string QtFilterOf(const std::string &filter);

// The splash screen is shown with a display unless AUTOTEST (OFF|ON) is ON.
bool SplashWanted(bool headless, const std::string &autotest);

// ---- help ----

// The main program's fixed help ids: its command ids plus 0x10000 and its resource ids plus 0x20000.
std::vector<uint32_t> FixedHelpIds();
// The text the help test mode shows for a help request: mapped (with its topic and file) or unknown.
std::string HelpTestText(uint32_t helpId, bool mapped, uint32_t topic, const std::string &helpFile);

// Where F1 goes while the menu bar is open. `path` holds the highlighted entries from the main menu down
// (positions in each menu). The popups merged from the active window's menu stand at `firstMerged` onwards
// (`merged` of them), in the order of the popups of `windowMenu`: their entries are the window's, and the
// window answers for the same entries of its own menu. A command of the frame's own menus has the
// frame's help id of that command (its id plus 0x10000).
struct MenuBarHelp {
  bool window = false; // the active window answers for `windowPath` of its menu
  std::vector<int> windowPath;
  uint32_t helpId = 0; // else the help id of the highlighted command; 0 when none is highlighted
};
MenuBarHelp MenuBarHelpOf(const MenuModel &mainMenu, int firstMerged, int merged, const MenuModel *windowMenu,
                          const std::vector<int> &path);
constexpr const char *kHelpFile = "tervala.hlp";
