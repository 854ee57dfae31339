// Memory and collections for the whole debugger: arena heaps (many small pieces, freed all at once), lists
// of data pointers kept on an arena, and the session's sorted list of user-defined symbols (DEFINE).
#pragma once

#include <cstdint>

// ---- Arena heaps ----

// Answers what an allocation that cannot be served answers (the standard handler answers null).
using HEAP_OutOfMemHandler = void *(*)();

struct HEAP_Block; // next block, size in bytes, then the data

struct mem_desc {
  HEAP_Block *blocks; // newest first; the first one holds the free area
  HEAP_OutOfMemHandler outOfMem;
  char *freeEnd; // pieces are taken downward from here
  char *freeStart;
  int threshold; // pieces of this size or more (with the block header) get blocks of their own
  int blockSize; // data bytes of a standard block
};

enum {
  HEAP_DEFAULT_BLOCK_SIZE = 16392,
  HEAP_MAX_BLOCK_SIZE = 32766,
  HEAP_MIN_THRESHOLD = 1024,
  HEAP_MAX_PIECE = 32756,
  HEAP_ALIGN = 8, // pieces hold pointers and doubles
};

void HEAP_Init(void (*hook)());
void HEAP_Close();
mem_desc *HEAP_Create(HEAP_OutOfMemHandler handler, int blockSize, int threshold);
void *HEAP_Get(mem_desc *arena, int n);
mem_desc *HEAP_Release(mem_desc *arena);
void *StdOutOfMemHandler();

// ---- Lists ----

struct L_Element {
  L_Element *next;
  void *data;
};

struct L_Desc {
  L_Element *cursor; // the element last visited; the head when at the start or the end
  L_Element *last;   // the head when the list is empty
  L_Element head;    // sentinel without data; the elements form a circle through it
  mem_desc *arena;   // where the elements live
  int ownArena;      // the list created its arena and releases it when freed
  L_Element *freeElements;
  int pooled; // the descriptor came from the family's arena and goes back to its pool
};

// compare(stored data, new data): nonzero while the new data belongs after the stored one.
using L_CompareFct = int (*)(void *stored, void *data);
// Iteration and release callbacks: fn(data, user).
using L_IterFct = int (*)(void *data, void *user);

enum { L_FRONT = 0, L_END = 1, L_AFTER_CURSOR = 2, L_ORDERED = 3 };

void L_Init();
void L_Close();
L_Desc *L_Create(mem_desc *arena);
L_Element *L_InsertData(L_Desc *d, int mode, L_CompareFct compare, void *data);
void *L_New(L_Desc *d, int n);
void L_Remove(L_Desc *d, void *data);
void L_RemoveCurrent(L_Desc *d);
void *L_First(L_Desc *d);
void *L_Next(L_Desc *d);
void *L_Last(L_Desc *d);
L_Element *L_Current(L_Desc *d, void **data);
void *L_Iteration(L_Desc *d, L_IterFct fn, L_Element *start, void *user);
L_Desc *L_Copy(L_Desc *d);
void L_AddList(L_Desc *d, L_Desc *other);
void L_Reverse(L_Desc *d);
void L_FreeList(L_Desc **d, L_IterFct fn);
int L_Empty(L_Desc *d);
int L_Nop(void *data, void *user);

// ---- User symbols (DEFINE) ----

enum { SLIST_NAME_MAX = 31, SLIST_TEXT_MAX = 255 };

// fn(name, text or null, value) for every symbol in name order.
using SLIST_EnumFct = int (*)(const char *name, const char *text, int32_t &value);

int SLIST_Init();
void SLIST_Close();
int SLIST_DeleteAll();
// 1 when stored; 0 for a missing or too long name or when memory runs out. A longer text is cut to 255.
int SLIST_Insert(const char *name, const char *text, const int32_t &value);
// 2 with the text (a buffer of 256 characters, may be null) when the symbol has a text, 1 when it has
// none, 0 when absent; the value is given in both cases.
int SLIST_Find(const char *name, char *text, int32_t &value);
// Whether the symbol's value is of an unsigned type (DEFINE of an unsigned long keeps it so); a symbol
// stored anew is signed until marked.
int SLIST_MarkUnsigned(const char *name, int isUnsigned);
int SLIST_IsUnsigned(const char *name);
int SLIST_Delete(const char *name);
int SLIST_EnumAllSymbol(SLIST_EnumFct fn);
