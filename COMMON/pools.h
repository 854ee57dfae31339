// Memory pools: memory taken piecewise and given back as a whole at every module reset.
#pragma once

#include <cstddef>
#include <cstdint>

struct Pool;

// Called when a pool cannot get memory; the default ends the process.
using PoolHandler = void (*)();

// Starts the pool module (block size and large-request threshold; 0 and 0 choose 16392 and 1024).
// Only the first call after POOL_ExitModule has an effect; returns the threshold in force.
int32_t POOL_InitModule(int32_t blockSize, int32_t threshold);

// Frees the caches of free blocks and pool heads and marks the module as not started.
void POOL_ExitModule();

// A new empty pool; without a handler FatalOutOfMemory is used.
Pool *POOL_Create(PoolHandler handler = nullptr);

// Memory of at least `size` bytes aligned for any object, or nullptr for size 0.
void *POOL_Alloc(Pool *pool, size_t size);

// Copies a text into the pool (zero-terminated).
char *POOL_StrDup(Pool *pool, const char *text);

// Returns every block and the head of the pool; answers nullptr, to be stored back into the pool variable.
Pool *POOL_Free(Pool *pool);

// The common pool of the common services (created at every start and reset, freed at every reset).
void POOL_CreateCommon();
void POOL_FreeCommon();
Pool *POOL_Common();

// Writes "\n***** FATAL ERROR: Out of memory, application aborted\n", waits a second and ends the process
// with exit status -1 (255).
[[noreturn]] void FatalOutOfMemory();

// Settings in force (for tests).
int32_t POOL_BlockSize();
int32_t POOL_Threshold();
