/*
 * Serves small pieces from arenas that are given back as a whole, and keeps linked lists and a
 * sorted symbol table in such arenas. HEAP_Get cuts pieces from an arena's front block;
 * HEAP_Release passes standard blocks and the descriptor to global pools, from which later arenas
 * are built. A single piece cannot be returned to its arena, so lists and symbols recycle their
 * nodes through free chains of their own. HEAP_Close frees just what lies in the pools, so lists
 * and symbols must be closed first. The globals have no lock, so calls must not overlap.
 */
#include "debugger/base/heaps.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "debugger/base/sysdep.h"

struct HEAP_Block {
  HEAP_Block *next;
  int size; // data bytes
};

namespace {

// The data of a block starts after its header, aligned for any piece.
constexpr size_t kHeader = (sizeof(HEAP_Block) + 15) & ~size_t(15);
// What the block layout of the design counts for a header when it decides on piece sizes.
constexpr int kCountedHeader = 8;

char *DataOf(HEAP_Block *block) { return reinterpret_cast<char *>(block) + kHeader; }

bool heapsStarted = false;
void (*outOfMemHook)() = nullptr;
HEAP_Block *blockPool = nullptr; // released standard blocks
mem_desc *descPool = nullptr;    // released descriptors, chained through their `blocks` field

mem_desc *NextDesc(mem_desc *d) { return reinterpret_cast<mem_desc *>(d->blocks); }

void FreePools() {
  while (blockPool) {
    HEAP_Block *next = blockPool->next;
    std::free(blockPool);
    blockPool = next;
  }
  while (descPool) {
    mem_desc *next = NextDesc(descPool);
    std::free(descPool);
    descPool = next;
  }
}

HEAP_Block *NewBlock(int size) {
  auto *block = static_cast<HEAP_Block *>(std::malloc(kHeader + size_t(size)));
  if (block) {
    block->next = nullptr;
    block->size = size;
  }
  return block;
}

// A pooled block of exactly `size` data bytes, or null.
HEAP_Block *TakePooled(int size) {
  for (HEAP_Block **link = &blockPool; *link; link = &(*link)->next) {
    if ((*link)->size == size) {
      HEAP_Block *block = *link;
      *link = block->next;
      block->next = nullptr;
      return block;
    }
  }
  return nullptr;
}

} // namespace

void HEAP_Init(void (*hook)()) {
  if (heapsStarted)
    return;
  FreePools();
  outOfMemHook = hook;
  heapsStarted = true;
}

void HEAP_Close() {
  FreePools();
  outOfMemHook = nullptr;
  heapsStarted = false;
}

void *StdOutOfMemHandler() {
  SD_Wait(1000);
  if (outOfMemHook)
    outOfMemHook();
  return nullptr;
}

mem_desc *HEAP_Create(HEAP_OutOfMemHandler handler, int blockSize, int threshold) {
  if (!handler)
    handler = StdOutOfMemHandler;
  if (blockSize > HEAP_MAX_BLOCK_SIZE)
    blockSize = HEAP_MAX_BLOCK_SIZE;
  else if (blockSize < 2048)
    blockSize = HEAP_DEFAULT_BLOCK_SIZE;
  // The order matters: blockSize is at least 2048 by now, so halving it never falls below the
  // minimum of 1024. Zeros for both give 16392 and 1024; a block size of 2048 with a threshold of
  // 5000 gives 1024.
  if (threshold < HEAP_MIN_THRESHOLD)
    threshold = HEAP_MIN_THRESHOLD;
  if (threshold > blockSize)
    threshold = blockSize / 2;
  mem_desc *arena = descPool;
  if (arena)
    descPool = NextDesc(arena);
  else
    arena = static_cast<mem_desc *>(std::malloc(sizeof(mem_desc)));
  if (!arena)
    return static_cast<mem_desc *>(handler());
  arena->blocks = nullptr;
  arena->outOfMem = handler;
  arena->freeEnd = nullptr;
  arena->freeStart = nullptr;
  arena->threshold = threshold;
  arena->blockSize = blockSize;
  return arena;
}

void *HEAP_Get(mem_desc *arena, int n) {
  if (!arena || n == 0)
    return nullptr;
  if (n < 0)
    return arena->outOfMem();
  n = (n + HEAP_ALIGN - 1) & ~(HEAP_ALIGN - 1);
  if (arena->freeEnd && arena->freeEnd - arena->freeStart >= n) {
    arena->freeEnd -= n;
    return arena->freeEnd;
  }
  HEAP_Block *block;
  // Reached when the free area is too small; a piece that fits there is served whatever the
  // threshold. With a threshold of 1024, 1008 bytes count as 1016 and open a standard block, while
  // 1016 count as 1024 and do not. The threshold never exceeds blockSize, so a small piece fits
  // into a new standard block.
  if (n + kCountedHeader < arena->threshold) {
    block = TakePooled(arena->blockSize);
    if (!block)
      block = NewBlock(arena->blockSize);
    if (!block)
      return arena->outOfMem();
  } else {
    if (n > HEAP_MAX_PIECE)
      return arena->outOfMem();
    block = nullptr;
    // In an empty arena the block becomes the front one, so a pooled standard block is worth
    // taking: what the piece leaves over serves later calls.
    if (!arena->blocks && n + kCountedHeader <= arena->blockSize)
      block = TakePooled(arena->blockSize);
    if (!block)
      block = NewBlock(n);
    if (!block)
      return arena->outOfMem();
    if (arena->blocks) {
      // Second in the chain, so that the current free area stays.
      block->next = arena->blocks->next;
      arena->blocks->next = block;
      return DataOf(block);
    }
  }
  block->next = arena->blocks;
  arena->blocks = block;
  // The piece lies at the top of the block and the rest below it is free: 16 bytes from a block of
  // 16392 leave 16376. A block made for this piece alone leaves nothing. What was left in the
  // former front block is not used again.
  arena->freeStart = DataOf(block);
  arena->freeEnd = DataOf(block) + block->size - n;
  return arena->freeEnd;
}

mem_desc *HEAP_Release(mem_desc *arena) {
  if (!arena)
    return nullptr;
  HEAP_Block *block = arena->blocks;
  while (block) {
    HEAP_Block *next = block->next;
    // Only blocks of the arena's standard size are pooled, because TakePooled asks for an exact
    // size; one of another size goes back to the system.
    if (block->size == arena->blockSize) {
      block->next = blockPool;
      blockPool = block;
    } else {
      std::free(block);
    }
    block = next;
  }
  arena->blocks = reinterpret_cast<HEAP_Block *>(descPool);
  descPool = arena;
  return nullptr;
}

// ---- Lists ----

namespace {

mem_desc *listArena = nullptr;      // descriptors of lists on a caller's arena
std::vector<L_Desc *> listDescPool; // released descriptors

void InitDesc(L_Desc *d, mem_desc *arena, int ownArena, int pooled) {
  // An empty list is a circle of the head alone. The links hold the address of the head inside the
  // descriptor, so a descriptor cannot be copied or moved by assignment.
  d->head.next = &d->head;
  d->head.data = nullptr;
  d->cursor = d->last = &d->head;
  d->arena = arena;
  d->ownArena = ownArena;
  d->freeElements = nullptr;
  d->pooled = pooled;
}

L_Element *NewElement(L_Desc *d) {
  L_Element *e = d->freeElements;
  if (e)
    d->freeElements = e->next;
  else
    e = static_cast<L_Element *>(HEAP_Get(d->arena, sizeof(L_Element)));
  return e;
}

L_Element *Predecessor(L_Desc *d, L_Element *e) {
  L_Element *p = &d->head;
  while (p->next != e)
    p = p->next;
  return p;
}

// Unlinks e (not the head) behind its predecessor p and keeps it for reuse.
void Unlink(L_Desc *d, L_Element *p, L_Element *e) {
  // The cursor is left alone here, so a caller has to move it off e, which is about to be reused.
  p->next = e->next;
  if (d->last == e)
    d->last = p;
  e->data = nullptr;
  e->next = d->freeElements;
  d->freeElements = e;
}

void *DataAt(L_Desc *d) { return d->cursor == &d->head ? nullptr : d->cursor->data; }

} // namespace

void L_Init() {
  if (!listArena)
    listArena = HEAP_Create(nullptr, 0, 0);
  listDescPool.clear();
}

void L_Close() {
  listArena = HEAP_Release(listArena);
  listDescPool.clear();
}

// With a caller's arena the elements live there and the descriptor in listArena; without one,
// descriptor and elements share a new arena, so that releasing it frees the whole list at once.
L_Desc *L_Create(mem_desc *arena) {
  L_Desc *d;
  if (arena) {
    if (!listDescPool.empty()) {
      d = listDescPool.back();
      listDescPool.pop_back();
    } else {
      if (!listArena)
        listArena = HEAP_Create(nullptr, 0, 0);
      d = static_cast<L_Desc *>(HEAP_Get(listArena, sizeof(L_Desc)));
      if (!d)
        return nullptr;
    }
    InitDesc(d, arena, 0, 1);
    return d;
  }
  mem_desc *own = HEAP_Create(nullptr, 0, 0);
  if (!own)
    return nullptr;
  d = static_cast<L_Desc *>(HEAP_Get(own, sizeof(L_Desc)));
  if (!d) {
    HEAP_Release(own);
    return nullptr;
  }
  InitDesc(d, own, 1, 0);
  return d;
}

L_Element *L_InsertData(L_Desc *d, int mode, L_CompareFct compare, void *data) {
  if (!d)
    return nullptr;
  L_Element *e = NewElement(d);
  if (!e)
    return nullptr;
  e->data = data;
  L_Element *after;
  switch (mode) {
  case L_FRONT:
    after = &d->head;
    break;
  case L_AFTER_CURSOR:
    after = d->cursor;
    break;
  case L_ORDERED:
    if (d->head.next == &d->head || !compare) {
      after = compare ? &d->head : d->last;
      break;
    } else {
      // The cursor serves as a starting hint. With 10, 20, 30 in the list, the cursor on 20 and a
      // compare of stored < new, 25 is searched from 20 onwards and 15 from the head up to 20.
      // This relies on the list already being in compare's order.
      L_Element *stop = &d->head;
      after = &d->head;
      if (d->cursor != &d->head && compare(d->cursor->data, data))
        after = d->cursor;
      else
        stop = d->cursor;
      while (after->next != stop && after->next != &d->head && compare(after->next->data, data))
        after = after->next;
      e->next = after->next;
      after->next = e;
      if (after == d->last)
        d->last = e;
      // The next ordered insert starts from here, which keeps the search short for runs of rising
      // data. The other paths leave the cursor where it was.
      d->cursor = e;
      return e;
    }
  default:
    after = d->last;
    break;
  }
  e->next = after->next;
  after->next = e;
  // In an empty list last is the head, so even an insert at the front moves it.
  if (after == d->last)
    d->last = e;
  return e;
}

void *L_New(L_Desc *d, int n) { return d ? HEAP_Get(d->arena, n) : nullptr; }

void L_Remove(L_Desc *d, void *data) {
  if (!d)
    return;
  for (L_Element *p = &d->head; p->next != &d->head; p = p->next) {
    L_Element *e = p->next;
    if (e->data == data) {
      if (d->cursor == e)
        d->cursor = e->next;
      Unlink(d, p, e);
      return;
    }
  }
}

void L_RemoveCurrent(L_Desc *d) {
  if (!d || d->cursor == &d->head)
    return;
  L_Element *e = d->cursor;
  L_Element *p = Predecessor(d, e);
  // Stepping back lets a loop go on with L_Next: in A, B, C with the cursor on B, it moves to A
  // and L_Next gives C. L_Remove instead moves the cursor forward to the successor.
  d->cursor = p;
  Unlink(d, p, e);
}

void *L_First(L_Desc *d) {
  if (!d)
    return nullptr;
  d->cursor = d->head.next;
  return DataAt(d);
}

void *L_Next(L_Desc *d) {
  if (!d)
    return nullptr;
  // Past the last element the cursor rests on the head, and a further call begins again at the
  // first, so a loop has to stop at null.
  d->cursor = d->cursor->next;
  return DataAt(d);
}

void *L_Last(L_Desc *d) {
  if (!d)
    return nullptr;
  d->cursor = d->last;
  return DataAt(d);
}

L_Element *L_Current(L_Desc *d, void **data) {
  if (!d) {
    if (data)
      *data = nullptr;
    return nullptr;
  }
  if (data)
    *data = DataAt(d);
  return d->cursor;
}

void *L_Iteration(L_Desc *d, L_IterFct fn, L_Element *start, void *user) {
  if (!d || !fn)
    return nullptr;
  L_Element *s = start ? start : &d->head;
  L_Element *p = s;
  do {
    // A zero from fn ends the walk and leaves the cursor on that element; a full round answers
    // null and keeps the cursor. Starting at B in A, B, C visits B, C, A.
    if (p != &d->head && !fn(p->data, user)) {
      d->cursor = p;
      return p->data;
    }
    // Read after fn has run, so fn must not remove the element it is given: Unlink redirects its
    // link into the free chain.
    p = p->next;
  } while (p != s);
  return nullptr;
}

L_Desc *L_Copy(L_Desc *d) {
  if (!d)
    return nullptr;
  L_Desc *copy;
  if (d->ownArena) {
    // The copy lives on the same arena and takes over its release, so that freeing either list
    // never pulls the arena from under the other's descriptor.
    copy = static_cast<L_Desc *>(HEAP_Get(d->arena, sizeof(L_Desc)));
    if (!copy)
      return nullptr;
    InitDesc(copy, d->arena, 1, 0);
    d->ownArena = 0;
  } else {
    copy = L_Create(d->arena);
    if (!copy)
      return nullptr;
  }
  L_AddList(copy, d);
  return copy;
}

void L_AddList(L_Desc *d, L_Desc *other) {
  if (!d || !other)
    return;
  for (L_Element *e = other->head.next; e != &other->head; e = e->next)
    L_InsertData(d, L_END, nullptr, e->data);
}

void L_Reverse(L_Desc *d) {
  if (!d || d->head.next == d->last)
    return;
  L_Element *first = d->head.next;
  // Starting with the head closes the circle: A, B, C turns into A to head, B to A, C to B, and
  // then the head is linked to C. The cursor stays on its element.
  L_Element *previous = &d->head;
  L_Element *e = first;
  while (e != &d->head) {
    L_Element *next = e->next;
    e->next = previous;
    previous = e;
    e = next;
  }
  d->head.next = previous;
  d->last = first;
}

void L_FreeList(L_Desc **list, L_IterFct fn) {
  if (!list || !*list)
    return;
  L_Desc *d = *list;
  *list = nullptr;
  while (d->head.next != &d->head) {
    L_Element *e = d->head.next;
    if (fn)
      fn(e->data, nullptr);
    Unlink(d, &d->head, e);
  }
  d->cursor = &d->head;
  if (d->ownArena) {
    // d itself lies in this arena, so nothing may touch it after the release.
    HEAP_Release(d->arena);
  } else if (d->pooled) {
    // Kept elements live on the caller's arena, which may go before the descriptor is used again.
    d->freeElements = nullptr;
    listDescPool.push_back(d);
  }
}

int L_Empty(L_Desc *d) { return !d || d->head.next == &d->head; }

int L_Nop(void *, void *) { return 1; }

// ---- User symbols ----

namespace {

struct SymbolNode {
  char *name; // 32 bytes
  char *text; // 256 bytes, or null
  int32_t value;
  SymbolNode *next;
  int isUnsigned;
};

mem_desc *symbolArena = nullptr;
SymbolNode *symbols = nullptr;
SymbolNode *freeSymbols = nullptr;

bool ValidName(const char *name) { return name && *name && std::strlen(name) <= SLIST_NAME_MAX; }

void StoreText(SymbolNode *node, const char *text) {
  size_t n = strnlen(text, SLIST_TEXT_MAX);
  std::memcpy(node->text, text, n);
  node->text[n] = 0;
}

} // namespace

int SLIST_Init() {
  if (!symbolArena)
    symbolArena = HEAP_Create(nullptr, 0, 0);
  while (symbols) {
    SymbolNode *next = symbols->next;
    symbols->next = freeSymbols;
    freeSymbols = symbols;
    symbols = next;
  }
  return symbolArena ? 1 : 0;
}

void SLIST_Close() {
  symbolArena = HEAP_Release(symbolArena);
  symbols = nullptr;
  freeSymbols = nullptr;
}

int SLIST_DeleteAll() {
  SLIST_Close();
  SLIST_Init();
  return 1;
}

int SLIST_Insert(const char *name, const char *text, const int32_t &value) {
  if (!ValidName(name) || (!symbolArena && !SLIST_Init()))
    return 0;
  // link is the place that will point to the new node: for b between a and c, it is the next field
  // of a.
  SymbolNode **link = &symbols;
  while (*link && std::strcmp((*link)->name, name) < 0)
    link = &(*link)->next;
  SymbolNode *node = *link;
  if (!node || std::strcmp(node->name, name) != 0) {
    node = freeSymbols;
    if (node) {
      freeSymbols = node->next;
    } else {
      node = static_cast<SymbolNode *>(HEAP_Get(symbolArena, sizeof(SymbolNode)));
      char *nameBuffer = static_cast<char *>(HEAP_Get(symbolArena, SLIST_NAME_MAX + 1));
      if (!node || !nameBuffer)
        return 0;
      node->name = nameBuffer;
    }
    std::strcpy(node->name, name);
    node->text = nullptr;
    node->next = *link;
    *link = node;
  }
  node->value = value;
  // A redefinition also makes the symbol signed again, while a null text keeps the text it had.
  node->isUnsigned = 0;
  if (text) {
    if (!node->text)
      node->text = static_cast<char *>(HEAP_Get(symbolArena, SLIST_TEXT_MAX + 1));
    if (!node->text)
      return 0;
    StoreText(node, text);
  }
  return 1;
}

int SLIST_Find(const char *name, char *text, int32_t &value) {
  if (!ValidName(name))
    return 0;
  for (SymbolNode *node = symbols; node; node = node->next) {
    int order = std::strcmp(node->name, name);
    if (order > 0)
      break;
    if (order == 0) {
      value = node->value;
      if (!node->text)
        return 1;
      if (text)
        std::strcpy(text, node->text);
      return 2;
    }
  }
  return 0;
}

namespace {
SymbolNode *FindNode(const char *name) {
  if (!ValidName(name))
    return nullptr;
  for (SymbolNode *node = symbols; node; node = node->next)
    if (std::strcmp(node->name, name) == 0)
      return node;
  return nullptr;
}
} // namespace

int SLIST_MarkUnsigned(const char *name, int isUnsigned) {
  SymbolNode *node = FindNode(name);
  if (node)
    node->isUnsigned = isUnsigned ? 1 : 0;
  return node ? 1 : 0;
}

int SLIST_IsUnsigned(const char *name) {
  SymbolNode *node = FindNode(name);
  return node && node->isUnsigned ? 1 : 0;
}

int SLIST_Delete(const char *name) {
  if (!ValidName(name))
    return 0;
  for (SymbolNode **link = &symbols; *link; link = &(*link)->next) {
    if (std::strcmp((*link)->name, name) == 0) {
      SymbolNode *node = *link;
      *link = node->next;
      node->next = freeSymbols;
      freeSymbols = node;
      return 1;
    }
  }
  return 0;
}

int SLIST_EnumAllSymbol(SLIST_EnumFct fn) {
  if (!symbols)
    return 0;
  // The value goes out by reference, so fn can change it. The next link is read after fn, so fn
  // must not delete the symbol it is given.
  for (SymbolNode *node = symbols; node; node = node->next)
    if (fn)
      fn(node->name, node->text, node->value);
  return 1;
}
