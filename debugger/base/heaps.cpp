#include "debugger/base/heaps.h"

#include <cstdlib>
#include <cstring>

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
