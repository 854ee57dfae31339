// The target's popup in the main menu bar, as the target components find it to fill it.
#pragma once

#include "platform/menumodel.h"

// The target popup of the main menu and its position: searching the bar's popups from the last to the first,
// the one whose first item is "Load..." (command 7022), whatever title a target gave it; null and -1 when
// the menu has none.
HMENU GetTargetMenu(HMENU mainMenu, int *position);
