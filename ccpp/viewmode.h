// The linker's -View option: how its window shows (-ViewMin, -ViewMax, -ViewWindow, -ViewHidden).
#pragma once

#include <cstdint>

// Window modes: 0 the framework's choice, 1 minimized (a batch run), 2 Min, 3 Max, 4 Window, 5 Hidden.
enum : int {
  VIEW_DEFAULT = 0,
  VIEW_BATCH = 1,
  VIEW_MIN = 2,
  VIEW_MAX = 3,
  VIEW_WINDOW = 4,
  VIEW_HIDDEN = 5,
};

// Registers the -View option table and its handler; only the linker's form of the common services has it.
// Installed with UI_SetShellOptions, so it runs at every start and reset of the option module.
void VIEW_RegisterOptions();
// The value the handler set: 0 when -View is not given, else 2 to 5.
int VIEW_Value();
void VIEW_Reset();
// The window mode of a start-up: the -View value, 1 in place of 0 in a batch run, 0 in place of Hidden
// outside one.
int VIEW_DecideMode(int viewValue, bool batch);
