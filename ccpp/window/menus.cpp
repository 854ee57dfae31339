#include "ccpp/window/menus.h"

#include <cstdio>

#include "ccpp/app.h"
#include "ccpp/window/msgpage.h"

namespace {

using K = MenuRowKind;

constexpr MenuRow kMainMenu[] = {
    {0, K::Popup, 0, "&File"},
    {1, K::Item, CMD_BUILD_FILE, "&%1"},
    {1, K::Item, CMD_NEW_CONFIGURATION, "&New / Default Configuration\tCtrl+N"},
    {1, K::Item, CMD_LOAD_CONFIGURATION, "&Load Configuration\tCtrl+L"},
    {1, K::Item, CMD_SAVE_CONFIGURATION, "&Save Configuration\tCtrl+S"},
    {1, K::Item, CMD_SAVE_CONFIGURATION_AS, "Save Configuration &As...\tCtrl+A"},
    {1, K::Item, CMD_CONFIGURATION_SHEET, "Configuration ..."},
    {1, K::Separator, 0, ""},
    {1, K::Item, CMD_RECENT_FIRST, "Recent File"},
    {1, K::Separator, 0, ""},
    {1, K::Item, CMD_EXIT, "E&xit"},
    {0, K::Popup, 0, "&%2"},
    {1, K::Popup, 0, "&Options..."},
    {2, K::Item, CMD_STANDARD_TYPES, "&Standard types"},
    {2, K::Item, CMD_OPTIONS, "&Options"},
    {2, K::Item, CMD_SLIDERS, "&Kestle Sliders"},
    {1, K::Item, CMD_MESSAGES, "&Messages"},
    {1, K::Item, CMD_STOP, "Stop %3"},
    {0, K::Popup, 0, "&View"},
    {1, K::Item, CMD_VIEW_TOOLBAR, "&Toolbar"},
    {1, K::Item, CMD_VIEW_STATUSBAR, "&Statusbar"},
    {1, K::Popup, 0, "Log"},
    {2, K::Item, CMD_CHANGE_FONT, "Change Font"},
    {2, K::Item, CMD_CLEAR_LOG, "Clear Log"},
    {0, K::Popup, 0, "&Help"},
    {1, K::Item, CMD_TIP_OF_THE_DAY, "&Tip of the Day"},
    {1, K::Separator, 0, ""},
    {1, K::Item, CMD_HELP_TOPICS, "&Help Topics"},
    {1, K::Item, CMD_ABOUT, "&About ..."},
};

constexpr MenuRow kContextMenu[] = {
    {0, K::Item, CMD_MAIN_HELP, "&Main Help"},
    {0, K::Item, CMD_CONTEXT_HELP_ON_MESSAGE, "Context &Help"},
    {0, K::Item, CMD_OPEN_FILE, "&Open File"},
    {0, K::Item, CMD_COPY_LINE, "&Copy"},
    {0, K::Popup, 0, "Mo&ve Message"},
    {1, K::Item, CMD_MOVE_TO_DISABLED, "To &Disabled"},
    {1, K::Item, CMD_MOVE_TO_INFORMATION, "To &Information"},
    {1, K::Item, CMD_MOVE_TO_WARNING, "To &Warning"},
    {1, K::Item, CMD_MOVE_TO_ERROR, "To &Error"},
    {1, K::Separator, 0, ""},
    {1, K::Item, CMD_MOVE_TO_DEFAULT, "To Default"},
};

constexpr uint32_t kToolbar[] = {
    CMD_NEW_CONFIGURATION,
    CMD_LOAD_CONFIGURATION,
    CMD_SAVE_CONFIGURATION,
    0,
    CMD_HELP,
    CMD_CONTEXT_HELP,
    0,
    CMD_COMMAND_LINE_BOX,
    0,
    CMD_RUN_COMMAND_LINE,
    CMD_STOP,
    0,
    CMD_OPTIONS,
    CMD_SLIDERS,
    CMD_STANDARD_TYPES,
    CMD_MESSAGES,
    0,
    CMD_CLEAR_LOG,
};

struct Prompt {
  uint32_t id;
  const char *text;
};

// Status-bar prompts; %1 stands for the tool's verb, %2 for its program word, %4 for the session noun.
constexpr Prompt kPrompts[] = {
    {CMD_BUILD_FILE, "Selects a file and runs the %2 on it\n%1"},
    {CMD_NEW_CONFIGURATION, "Starts the default configuration\nNew Configuration"},
    {CMD_LOAD_CONFIGURATION, "Loads a configuration file\nLoad Configuration"},
    {CMD_SAVE_CONFIGURATION, "Saves the current configuration\nSave Configuration"},
    {CMD_SAVE_CONFIGURATION_AS, "Saves the current configuration under a new name\nSave Configuration As"},
    {CMD_CONFIGURATION_SHEET, "Changes the editor and what the configuration saves\nConfiguration"},
    {CMD_OPTIONS, "Changes the options of the configuration\nOptions"},
    {CMD_MESSAGES, "Changes the kinds of the messages\nMessages"},
    {CMD_STOP, "Stops the current %4 session\nStop"},
    {CMD_COMMAND_LINE_BOX, "%2 command line\nFiles to %5 and options"},
    {CMD_RUN_COMMAND_LINE, "Runs the command line\n%1"},
    {CMD_CHANGE_FONT, "Changes the font of the log\nChange Font"},
    {CMD_CLEAR_LOG, "Clears the log\nClear Log"},
    {CMD_TIP_OF_THE_DAY, "Shows a tip\nTip of the Day"},
    {CMD_HELP_TOPICS, "Lists the help topics\nHelp Topics"},
    {CMD_HELP, "Shows help on the current task or command\nHelp"},
    {CMD_CONTEXT_HELP, "Shows help on the clicked button, menu or window\nContext Help"},
    {CMD_ABOUT, "Shows the version of every module\nAbout"},
    {CMD_EXIT, "Quits the application\nExit"},
    {CMD_VIEW_TOOLBAR, "Shows or hides the toolbar\nToggle ToolBar"},
    {CMD_VIEW_STATUSBAR, "Shows or hides the status bar\nToggle StatusBar"},
};

const std::vector<Accelerator> kAccelerators = {
    {CMD_SAVE_CONFIGURATION_AS, "Ctrl+A"},
    {CMD_EDIT_COPY, "Ctrl+C"},
    {CMD_BUILD_FILE, "Alt+C"},
    {CMD_DEVELOPMENT_MODE, "Ctrl+Alt+Shift+H"},
    {CMD_LOAD_CONFIGURATION, "Ctrl+L"},
    {CMD_NEW_CONFIGURATION, "Ctrl+N"},
    {CMD_FILE_OPEN, "Ctrl+O"},
    {CMD_SAVE_CONFIGURATION, "Ctrl+S"},
    {CMD_EDIT_PASTE, "Ctrl+V"},
    {CMD_EDIT_UNDO, "Alt+Backspace"},
    {CMD_STOP, "Ctrl+Pause"},
    {CMD_EDIT_CUT, "Shift+Del"},
    {CMD_HELP, "F1"},
    {CMD_CONTEXT_HELP, "Shift+F1"},
    {CMD_FOCUS_COMMAND_LINE, "F2"},
    {CMD_EDIT_COPY, "Ctrl+Ins"},
    {CMD_EDIT_PASTE, "Shift+Ins"},
    {CMD_EDIT_CUT, "Ctrl+X"},
    {CMD_EDIT_UNDO, "Ctrl+Z"},
};

void RemoveIn(Menu &items, int depth, uint32_t id) {
  for (size_t i = items.size(); i-- > 0;) {
    MenuItem &item = items[i];
    if (!item.popup) {
      if (!item.separator && item.id == id)
        items.erase(items.begin() + static_cast<long>(i));
      continue;
    }
    RemoveIn(item.items, depth + 1, id);
    if (item.items.empty()) {
      items.erase(items.begin() + static_cast<long>(i));
    } else if (depth + 1 >= 2 && item.items.size() == 1) {
      MenuItem only = item.items.front();
      item = only;
    }
  }
}

const MenuItem *FindIn(const Menu &items, uint32_t id) {
  for (const MenuItem &item : items) {
    if (!item.popup && !item.separator && item.id == id)
      return &item;
    if (item.popup)
      if (const MenuItem *found = FindIn(item.items, id))
        return found;
  }
  return nullptr;
}

std::string Replace(std::string text, const std::string &what, const std::string &with) {
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
    text.replace(at, what.size(), with);
  return text;
}

std::string Lower(std::string text) {
  for (char &c : text)
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
  return text;
}

void DeleteItem(Menu &menu, uint32_t id) {
  for (size_t i = 0; i < menu.size(); ++i)
    if (!menu[i].popup && menu[i].id == id) {
      menu.erase(menu.begin() + static_cast<long>(i));
      return;
    }
}

MenuItem *Item(Menu &menu, uint32_t id) {
  for (MenuItem &item : menu)
    if (!item.popup && item.id == id)
      return &item;
  return nullptr;
}

} // namespace

Menu BuildMenu(const MenuRow *rows, size_t count) {
  Menu menu;
  // The menu that receives the items of each depth.
  std::vector<Menu *> open{&menu};
  for (size_t i = 0; i < count; ++i) {
    const MenuRow &row = rows[i];
    open.resize(row.depth + 1u);
    MenuItem item;
    item.id = row.id;
    item.text = row.text;
    item.separator = row.kind == K::Separator;
    item.popup = row.kind == K::Popup;
    open[row.depth]->push_back(item);
    if (item.popup)
      open.push_back(&open[row.depth]->back().items);
  }
  return menu;
}

Menu MainMenu() { return BuildMenu(kMainMenu, sizeof kMainMenu / sizeof kMainMenu[0]); }

void RemoveCommand(Menu &menu, uint32_t id) { RemoveIn(menu, 0, id); }

void FillPlaceholder(Menu &menu, int n, const std::string &word) {
  for (size_t i = menu.size(); i-- > 0;) {
    MenuItem &item = menu[i];
    size_t percent = item.text.find('%');
    if (percent != std::string::npos && percent > 0 && percent + 1 < item.text.size() &&
        item.text[percent + 1] == static_cast<char>('0' + n))
      item.text.replace(percent, 2, word);
    if (item.popup)
      FillPlaceholder(item.items, n, word);
  }
}

Menu AdaptedMainMenu(const ShellBinding &b) {
  Menu menu = MainMenu();
  if (!b.stopTask)
    RemoveCommand(menu, CMD_STOP);
  if (!b.stdTypesCallback)
    RemoveCommand(menu, CMD_STANDARD_TYPES);
  if (!b.sliderCallback)
    RemoveCommand(menu, CMD_SLIDERS);
  if (!b.messagesEnabled)
    RemoveCommand(menu, CMD_MESSAGES);
  if (!b.helpAvailable)
    RemoveCommand(menu, CMD_HELP_TOPICS);
  if (b.tipsFile.empty())
    RemoveCommand(menu, CMD_TIP_OF_THE_DAY);
  FillPlaceholder(menu, 1, b.verb);
  FillPlaceholder(menu, 2, b.programWord);
  FillPlaceholder(menu, 3, b.activityWord);
  return menu;
}

const MenuItem *FindCommand(const Menu &menu, uint32_t id) { return FindIn(menu, id); }

std::vector<uint32_t> ToolbarButtons() { return {std::begin(kToolbar), std::end(kToolbar)}; }

void RemoveButton(std::vector<uint32_t> &buttons, uint32_t id) {
  size_t i = 0;
  while (i < buttons.size() && buttons[i] != id)
    ++i;
  if (i == buttons.size())
    return;
  buttons.erase(buttons.begin() + static_cast<long>(i));
  if (buttons.empty())
    return;
  if (i == 0) {
    if (buttons.front() == 0)
      buttons.erase(buttons.begin());
  } else if (i == buttons.size()) {
    if (buttons.back() == 0)
      buttons.pop_back();
  } else if (buttons[i] == 0 && buttons[i - 1] == 0) {
    buttons.erase(buttons.begin() + static_cast<long>(i));
  }
}

std::vector<uint32_t> AdaptedToolbar(const ShellBinding &b) {
  std::vector<uint32_t> buttons = ToolbarButtons();
  if (!b.stopTask)
    RemoveButton(buttons, CMD_STOP);
  if (!b.stdTypesCallback)
    RemoveButton(buttons, CMD_STANDARD_TYPES);
  if (!b.sliderCallback)
    RemoveButton(buttons, CMD_SLIDERS);
  if (!b.messagesEnabled)
    RemoveButton(buttons, CMD_MESSAGES);
  if (!b.helpAvailable) {
    RemoveButton(buttons, CMD_HELP);
    RemoveButton(buttons, CMD_CONTEXT_HELP);
  }
  return buttons;
}

const std::vector<Accelerator> &Accelerators() { return kAccelerators; }

std::string CommandPrompt(uint32_t id, const ShellBinding &b) {
  if (id >= CMD_RECENT_FIRST && id <= CMD_RECENT_LAST)
    return "Loads this configuration\nRecent Configuration";
  for (const Prompt &p : kPrompts) {
    if (p.id != id)
      continue;
    std::string text = p.text;
    text = Replace(text, "%1", b.verb);
    text = Replace(text, "%2", b.programWord);
    text = Replace(text, "%4", IsLinkerVariant() ? "link" : "assembly");
    text = Replace(text, "%5", Lower(b.verb));
    return text;
  }
  return std::string();
}

std::string CutMenuText(const std::string &text) {
  return text.size() > 48 ? text.substr(0, 45) + "..." : text;
}

std::string CutFileName(const std::string &name) {
  return name.size() > 48 ? name.substr(0, 21) + "..." + name.substr(name.size() - 24) : name;
}

Menu BuildContextMenu(const LineContext &line, CcppApp &app) {
  const ShellBinding &b = app.binding();
  Menu menu = BuildMenu(kContextMenu, sizeof kContextMenu / sizeof kContextMenu[0]);
  std::string messageText = line.messageText;
  if (messageText.empty() && line.number != -1)
    messageText = MSG_DisplayText(line.number);

  if (line.number != -1 && b.helpAvailable)
    Item(menu, CMD_CONTEXT_HELP_ON_MESSAGE)->text = CutMenuText("&Help on \"" + messageText + "\"");
  else
    DeleteItem(menu, CMD_CONTEXT_HELP_ON_MESSAGE);
  if (!b.helpAvailable)
    DeleteItem(menu, CMD_MAIN_HELP);

  MenuItem *moves = nullptr;
  for (MenuItem &item : menu)
    if (item.popup)
      moves = &item;
  int offered = 0;
  bool scanned = line.number != -1 && !app.busy() && b.messagesEnabled && app.ApplyConfigOptions();
  constexpr struct {
    char letter;
    uint32_t id;
  } kKinds[] = {{'D', CMD_MOVE_TO_DISABLED},
                {'I', CMD_MOVE_TO_INFORMATION},
                {'W', CMD_MOVE_TO_WARNING},
                {'E', CMD_MOVE_TO_ERROR}};
  for (const auto &kind : kKinds) {
    MenuItem *item = Item(moves->items, kind.id);
    if (scanned && MSG_CanMove(line.number, kind.letter)) {
      item->checked = MSG_CurrentKind(line.number) == kind.letter;
      ++offered;
    } else {
      DeleteItem(moves->items, kind.id);
    }
  }
  if (scanned)
    OPT_ResetAll();
  if (offered < 2) {
    for (size_t i = 0; i < menu.size(); ++i)
      if (menu[i].popup)
        menu.erase(menu.begin() + static_cast<long>(i));
  } else {
    moves->text = CutMenuText("&Move Msg \"" + std::string(MSG_DisplayText(line.number)) + "\"");
    const char *defaultText = "Default";
    switch (MSG_DefaultKind(line.number)) {
    case 'D':
      defaultText = "Default (Disabled)";
      break;
    case 'I':
      defaultText = "Default (Information)";
      break;
    case 'W':
      defaultText = "Default (Warning)";
      break;
    case 'E':
      defaultText = "Default (Error)";
      break;
    case 'F':
      defaultText = "Default (Fatal)";
      break;
    default:
      break;
    }
    Item(moves->items, CMD_MOVE_TO_DEFAULT)->text = defaultText;
  }

  if (!line.file.empty())
    Item(menu, CMD_OPEN_FILE)->text = "&Open file \"" + CutFileName(line.file) + "\"";
  else
    DeleteItem(menu, CMD_OPEN_FILE);
  if (!line.lineText.empty())
    Item(menu, CMD_COPY_LINE)->text = "&Copy \"" + CutMenuText(line.lineText) + "\"";
  else
    DeleteItem(menu, CMD_COPY_LINE);
  return menu;
}

char MoveTarget(uint32_t id, int32_t number) {
  switch (id) {
  case CMD_MOVE_TO_DISABLED:
    return 'D';
  case CMD_MOVE_TO_INFORMATION:
    return 'I';
  case CMD_MOVE_TO_WARNING:
    return 'W';
  case CMD_MOVE_TO_ERROR:
    return 'E';
  default:
    return MSG_DefaultKind(number);
  }
}

void MoveMessage(CcppApp &app, int32_t number, uint32_t id) {
  if (number == -1 || app.busy())
    return;
  if (!app.ApplyConfigOptions()) {
    OPT_ResetAll();
    return;
  }
  char kind = MoveTarget(id, number);
  // Back to its default a message may always go, also when that kind is not among its moves.
  const char *refusal =
      kind == MSG_DefaultKind(number) ? RestoreDefaultKind(number) : MSG_SetKind(number, kind);
  if (refusal)
    UI_MessageBox("%s", *refusal ? refusal : "Cant Move Message");
  app.TakeCurrentOptions();
}
