// The main window's menu bar, tool bar and accelerators, adapted to the bound tool, and the log's context
// menu for one line. The widgets only show what these build.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "COMMON/topcom.h"
#include "ccpp/window/logview.h"

class CcppApp;

struct MenuItem {
  uint32_t id = 0; // command id; 0 for a popup or a separator
  std::string text;
  bool separator = false;
  bool popup = false;
  bool checked = false;
  std::vector<MenuItem> items; // a popup's items
};
using Menu = std::vector<MenuItem>;

// One row of a menu table: depth 0 is the bar's popups, depth 1 their items, and so on.
enum class MenuRowKind : uint8_t { Item, Popup, Separator };
struct MenuRow {
  uint8_t depth;
  MenuRowKind kind;
  uint32_t id;
  const char *text;
};

Menu BuildMenu(const MenuRow *rows, size_t count);
// Menu 128 as it stands before adaptation ("&%1", "&%2" and "%3" are the tool's words).
Menu MainMenu();
// Deletes every item with the command; popups left empty go, and a popup below the bar's own popups that
// keeps one item is replaced by that item.
void RemoveCommand(Menu &menu, uint32_t id);
// Fills placeholder %n (n = 1, 2, 3) in the item texts with a word.
void FillPlaceholder(Menu &menu, int n, const std::string &word);
// Menu 128 with the commands the tool does not offer removed and its words filled in.
Menu AdaptedMainMenu(const ShellBinding &binding);
const MenuItem *FindCommand(const Menu &menu, uint32_t id);

// The tool bar: command ids in order, 0 for a separator; CMD_COMMAND_LINE_BOX is the command-line box.
std::vector<uint32_t> ToolbarButtons();
void RemoveButton(std::vector<uint32_t> &buttons, uint32_t id);
std::vector<uint32_t> AdaptedToolbar(const ShellBinding &binding);

struct Accelerator {
  uint32_t id;
  const char *keys; // in the portable key-sequence form ("Ctrl+Shift+A")
};
const std::vector<Accelerator> &Accelerators();

// The status-bar prompt of a command (its text before the line feed is the prompt, after it the tool tip).
std::string CommandPrompt(uint32_t id, const ShellBinding &binding);

// Texts longer than 48 characters in the context menu: the first 45 and "..."; file names: the first 21,
// "..." and the last 24.
std::string CutMenuText(const std::string &text);
std::string CutFileName(const std::string &name);

// The context menu for a log line (menu 181 with the items that apply). Asks the application whether the
// configuration's options scan before it offers message moves.
Menu BuildContextMenu(const LineContext &line, CcppApp &app);
// The kind a move command asks for ('D', 'I', 'W', 'E'; the message's default kind for "To Default").
char MoveTarget(uint32_t id, int32_t number);
// Moves a message to a kind as the context menu does and stores the result in the configuration's options.
void MoveMessage(CcppApp &app, int32_t number, uint32_t id);
