// Walks over the type records shared by the symbol table's files.
#pragma once

#include "debugger/base/symbols.h"

// The type with aliases, const and volatile skipped; null for none (or a chain that does not end).
DescType *SYM_ResolveType(DescType *type);
// Size in bytes of a type; arrays of size 0 or less from their dimensions.
int32_t SYM_TypeSize(DescType *type);
// Element size of an array and the size of the dimensions from `from` on.
int32_t SYM_ElementSize(DescType *array);
int32_t SYM_ArraySize(DescType *array, DescDimension *from);
bool SYM_IsChar(DescType *type);

inline DescDimension *SYM_Dimensions(DescType *t) { return reinterpret_cast<DescDimension *>(t->word); }
inline DescType *SYM_Element(DescType *t) { return reinterpret_cast<DescType *>(t->second); }
inline DescVariable *SYM_Members(DescType *t) { return reinterpret_cast<DescVariable *>(t->word); }
inline DescEnumerator *SYM_Enumerators(DescType *t) { return reinterpret_cast<DescEnumerator *>(t->word); }
// The n-th child of an item; an array's element by its index from the dimension's lower bound, at once.
bool SYM_ElementChild(ItemInfo *item, int32_t n, ItemInfo *child);
