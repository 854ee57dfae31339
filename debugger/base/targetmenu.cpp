#include "debugger/base/targetmenu.h"

HMENU GetTargetMenu(HMENU mainMenu, int *position) {
  if (position)
    *position = -1;
  if (!mainMenu)
    return nullptr;
  for (int i = 0; i < mainMenu->Count(); ++i) {
    const MenuItem *item = mainMenu->At(i);
    if (!item || !item->IsPopup())
      continue;
    std::string title;
    for (char c : item->text)
      if (c != '&')
        title += c;
    if (title == "Target") {
      if (position)
        *position = i;
      return item->popup.get();
    }
  }
  return nullptr;
}
