// The C types that the evaluator's values of a C program carry, and the objects that expressions reach
// through them beyond names: what a pointer points to after arithmetic (*(p + 2)), and the members and
// elements of such objects ((*pp)->k, (*p).a.b[0]).
#pragma once

#include "debugger/base/argreaders.h"
#include "debugger/base/symbols.h"

// Whether an item's pointers count elements, as C's do: those of a compiled module (C, C++; any language but
// an assembler's, whose labels are addresses that count bytes) and of the objects reached through them.
bool SYM_CountsElements(const ItemInfo &item);
// An item's value read from the target, as the evaluator takes it: an unsigned int of 32 bits stays
// unsigned (a narrower one is an int in C's arithmetic), a long long keeps its 64 bits; with the item's C
// type (SYM_Describe).
ExpVal SYM_AsExpVal(ItemInfo &item, const ItemValue &read);
// Gives a value of a C item its C type: the object in memory it is the value of, and for a pointer or an
// array what it points to. Nothing for an item of another language.
void SYM_Describe(ItemInfo &item, ExpVal &value);
// The evaluator's hooks for the objects that expressions reach through C types.
void SYM_InstallObjectHooks();
