/*
 * Searches the menu bar afresh on each call and keeps no state between calls.
 */
#include "debugger/base/targetmenu.h"

namespace {
constexpr uint32_t kLoadCommand = 7022;
}

HMENU GetTargetMenu(HMENU mainMenu, int *position) {
  if (position)
    *position = -1;
  if (!mainMenu)
    return nullptr;
  for (int i = mainMenu->Count() - 1; i >= 0; --i) {
    const MenuItem *item = mainMenu->At(i);
    // Empty popups are passed over, so At(0) below has an item.
    if (!item || !item->IsPopup() || item->popup->Count() == 0)
      continue;
    const MenuItem *first = item->popup->At(0);
    if (first && !first->IsPopup() && !first->separator && first->id == kLoadCommand) {
      if (position)
        *position = i;
      // The item keeps ownership; the caller must not delete the popup.
      return item->popup.get();
    }
  }
  return nullptr;
}
