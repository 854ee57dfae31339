#include "debugger/windows/common/layoutseam.h"

// The writers join the base library with its support families; until then nothing is written.
int SaveWindow(int handle, Component *component) __attribute__((weak));
int WNCMD_WriteAttributes(int handle, Component *component) __attribute__((weak));

int WC_SaveWindow(int handle, Component *component) {
  return SaveWindow ? SaveWindow(handle, component) : 0;
}

int WC_WriteAttributes(int handle, Component *component) {
  return WNCMD_WriteAttributes ? WNCMD_WriteAttributes(handle, component) : 0;
}
