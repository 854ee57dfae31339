// What the two loader components share: the box of a failed write and the VER command.
#pragma once

#include <cstdint>

class Component;

// "Error while writing to <first>..<last>" in a warning box with the loader's caption.
void LDR_WriteError(const char *caption, uint32_t first, uint32_t last);
// The component's command table: VER prints the name and version.
int LDR_Execute(Component *component, const char *command, const char *name, uint32_t version);
