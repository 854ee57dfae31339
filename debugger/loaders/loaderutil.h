// What the two loader components share: the box of a failed write, the line of a cancelled load and the VER
// command.
#pragma once

#include <cstdint>

class Component;

// "Error while writing to <first>..<last>" in a warning box with the loader's caption.
void LDR_WriteError(const char *caption, uint32_t first, uint32_t last);
// The user cancelled the load in its progress display: said as an error line, since what was written so
// far stays in the target.
void LDR_Cancelled(const char *caption, uint32_t written, uint32_t total);
// The component's command table: VER prints the name and version.
int LDR_Execute(Component *component, const char *command, const char *name, uint32_t version);
