// The layout line writers of the base library, as the window base calls them.
#pragma once

class Component;

// SaveWindow's OPEN line; 1 when written.
int WC_SaveWindow(int handle, Component *component);
// "<name> < attributes "; 1 when written.
int WC_WriteAttributes(int handle, Component *component);
