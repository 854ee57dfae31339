// The target's popup in the main menu bar, as the target components find it to fill it.
#pragma once

#include "platform/menumodel.h"

// The popup titled "Target" (an '&' marks its key letter) in the main menu, and its position; null and -1
// when the menu has none.
HMENU GetTargetMenu(HMENU mainMenu, int *position);
