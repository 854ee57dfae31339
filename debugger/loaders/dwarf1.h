// The DWARF 1.1 reader: the modules of ".debug" at Build, a module's procedures, variables, types and the
// lines of ".line" at Extend. Entries are walked through their sibling references; a sibling that does not
// move forward fails the walk.
#pragma once

#include <cstdint>

#include "debugger/base/symbols.h"

// `intSize`: the size of the fundamental type "int" (2 or 4, by the file's machine). 0 when there is no
// ".debug" section, a top-level entry has an unexpected tag or the walk does not move forward.
int D1_Build(mem_desc *arena, DescModule **modules, int intSize);
// 0 only when the walk of the module's entries went wrong.
int D1_Extend(DescModule *module);
