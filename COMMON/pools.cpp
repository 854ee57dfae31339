#include "COMMON/pools.h"

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <vector>

#include "COMMON/topcom.h"

// A pool hands out memory from the top of its current block downwards. Every request is rounded up to the
// strictest fundamental alignment, so every answer is aligned for any object.

namespace {

constexpr size_t kAlign = alignof(std::max_align_t);

size_t RoundUp(size_t size) { return (size + kAlign - 1) & ~(kAlign - 1); }

struct Block {
  std::unique_ptr<std::byte[]> data;
  size_t size = 0;
};

struct ModuleState {
  bool started = false;
  int32_t blockSize = 16392;
  int32_t threshold = 1024;
  std::vector<Block> freeBlocks; // cache of standard-size blocks
};

ModuleState module;
Pool *commonPool = nullptr;

// A block of the given data size; the data starts at an address aligned by the allocator.
bool NewBlock(Block &block, size_t size) {
  block.data.reset(new (std::nothrow) std::byte[size]);
  block.size = size;
  return block.data != nullptr;
}

} // namespace

struct Pool {
  PoolHandler handler = nullptr;
  std::vector<Block> blocks; // blocks[0] is the current block
  size_t low = 0;            // free space of the current block is [low, top)
  size_t top = 0;
};

namespace {
// Heads of freed pools are kept for reuse.
std::vector<std::unique_ptr<Pool>> freeHeads;
// Live pools are owned here so that no pool leaks when a module forgets to free one.
std::vector<std::unique_ptr<Pool>> liveHeads;

size_t StandardDataSize() { return RoundUp(static_cast<size_t>(module.blockSize)); }

void Fail(Pool *pool) {
  if (pool && pool->handler)
    pool->handler();
  FatalOutOfMemory();
}
} // namespace

int32_t POOL_InitModule(int32_t blockSize, int32_t threshold) {
  if (module.started)
    return module.threshold;
  if (blockSize > 32766)
    blockSize = 32766;
  else if (blockSize < 2048)
    blockSize = 16392;
  if (threshold < 1024)
    threshold = 1024;
  if (blockSize < threshold)
    threshold = blockSize / 2;
  module.blockSize = blockSize;
  module.threshold = threshold;
  module.started = true;
  return threshold;
}

void POOL_ExitModule() {
  module.freeBlocks.clear();
  freeHeads.clear();
  module.started = false;
}

int32_t POOL_BlockSize() { return module.blockSize; }
int32_t POOL_Threshold() { return module.threshold; }

Pool *POOL_Create(PoolHandler handler) {
  std::unique_ptr<Pool> head;
  if (!freeHeads.empty()) {
    head = std::move(freeHeads.back());
    freeHeads.pop_back();
    *head = Pool{};
  } else {
    head = std::make_unique<Pool>();
  }
  head->handler = handler ? handler : FatalOutOfMemory;
  liveHeads.push_back(std::move(head));
  return liveHeads.back().get();
}

void *POOL_Alloc(Pool *pool, size_t size) {
  if (size > 0x7FFFFF00u) {
    Fail(pool);
    return nullptr;
  }
  if (size == 0 || !pool)
    return nullptr;
  size = RoundUp(size);
  if (!pool->blocks.empty() && pool->top - pool->low >= size) {
    pool->top -= size;
    return pool->blocks[0].data.get() + pool->top;
  }
  size_t standard = StandardDataSize();
  if (size + 8 >= static_cast<size_t>(module.threshold)) {
    // A large request gets a block of its own and leaves the current block current.
    Block block;
    if (pool->blocks.empty() && size <= standard && !module.freeBlocks.empty()) {
      block = std::move(module.freeBlocks.back());
      module.freeBlocks.pop_back();
    } else if (!NewBlock(block, size)) {
      Fail(pool);
      return nullptr;
    }
    if (!pool->blocks.empty()) {
      std::byte *data = block.data.get();
      pool->blocks.insert(pool->blocks.begin() + 1, std::move(block));
      return data;
    }
    pool->low = 0;
    pool->top = block.size - size;
    pool->blocks.push_back(std::move(block));
    return pool->blocks[0].data.get() + pool->top;
  }
  Block block;
  if (!module.freeBlocks.empty()) {
    block = std::move(module.freeBlocks.back());
    module.freeBlocks.pop_back();
  } else if (!NewBlock(block, standard)) {
    Fail(pool);
    return nullptr;
  }
  pool->low = 0;
  pool->top = block.size - size;
  pool->blocks.insert(pool->blocks.begin(), std::move(block));
  return pool->blocks[0].data.get() + pool->top;
}

char *POOL_StrDup(Pool *pool, const char *text) {
  std::string_view t = text ? text : "";
  auto *p = static_cast<char *>(POOL_Alloc(pool, t.size() + 1));
  if (!p)
    return nullptr;
  t.copy(p, t.size());
  p[t.size()] = '\0';
  return p;
}

Pool *POOL_Free(Pool *pool) {
  if (!pool)
    return nullptr;
  size_t standard = StandardDataSize();
  for (Block &b : pool->blocks)
    if (b.size == standard)
      module.freeBlocks.push_back(std::move(b));
  pool->blocks.clear();
  for (auto it = liveHeads.begin(); it != liveHeads.end(); ++it) {
    if (it->get() == pool) {
      freeHeads.push_back(std::move(*it));
      liveHeads.erase(it);
      break;
    }
  }
  return nullptr;
}

Pool *POOL_Common() { return commonPool; }

// The common pool is made and freed by the start and reset of the common services.
void POOL_CreateCommon() {
  if (!commonPool)
    commonPool = POOL_Create(FatalOutOfMemory);
}

void POOL_FreeCommon() { commonPool = POOL_Free(commonPool); }

void FatalOutOfMemory() {
  UI_Printf("\n***** FATAL ERROR: Out of memory, application aborted\n");
  WaitMilliseconds(1000);
  std::fflush(nullptr);
  std::_Exit(255);
}
