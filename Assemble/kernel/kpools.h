// Kernel pools and the kernel's file cache.
//
// The kernel allocates most of its records from a main pool that lives from the module start to the last
// stop (one input file). Modules that free memory as a whole make pools of their own. Pools are arenas:
// allocation is a pointer bump, freeing is per pool, so the line loop causes no heap traffic per line.
//
// The file cache gives out handles onto shared file records and keeps at most four streams open between
// operations; a file whose stream was closed is reopened by name when it is used again and continues where
// it stood (outputs are never truncated by a reopen).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

class PoolBlock;

// A pool: the room left in its current block, which allocation takes from, and its blocks.
struct KernelPool {
  KernelPool();
  ~KernelPool();
  KernelPool(const KernelPool &) = delete;
  KernelPool &operator=(const KernelPool &) = delete;

  char *top = nullptr;   // next free byte of the current block
  char *limit = nullptr; // end of the current block
  size_t usage = 0;      // bytes handed out
  size_t nextBlock;      // size of the next block: blocks grow, so that a large source needs few of them
  std::vector<std::unique_ptr<PoolBlock>> blocks;
};

void KMEM_Start();
void KMEM_Stop();
// Whether the module is started (for tests).
bool KMEM_Started();

// The main pool of the kernel (valid between KMEM_Start and the last KMEM_Stop).
KernelPool *KMEM_MainPool();
KernelPool *KMEM_NewPool();
// A pool that lives as long as the process, for the few records made while no assembly runs.
KernelPool *KMEM_ProcessPool();
// Memory for a request the current block has no room for (size already rounded and counted).
void *KMEM_AllocFromNewBlock(KernelPool *pool, size_t size);
// Memory aligned for pointers and 32-bit words (the kernel's records); size 0 gives nullptr. Running out of
// memory is fatal. Every record of the line loop is taken this way: the common case is inline.
inline void *KMEM_Alloc(KernelPool *pool, size_t size) {
  constexpr size_t kAlign = alignof(void *); // kernel records hold pointers and 32-bit words only
  if (size == 0)
    return nullptr;
  size = (size + kAlign - 1) & ~(kAlign - 1);
  pool->usage += size;
  if (static_cast<size_t>(pool->limit - pool->top) >= size) {
    char *p = pool->top;
    pool->top += size;
    return p;
  }
  return KMEM_AllocFromNewBlock(pool, size);
}
// Frees the pool and clears the holder; the main pool is never freed this way.
void KMEM_FreePool(KernelPool *&pool);
// Bytes handed out by a pool so far (for tests and benchmarks).
size_t KMEM_PoolUsage(const KernelPool *pool);
// Bytes that all pools had handed out when the last input file's modules stopped (for benchmarks).
size_t KMEM_LastFileUsage();

// A copy of the text in the pool, zero-terminated.
char *KMEM_CopyText(KernelPool *pool, std::string_view text);

// A zero-initialised object of a trivially destructible type from the pool.
template <class T> T *KMEM_New(KernelPool *pool) {
  static_assert(std::is_trivially_destructible_v<T>, "pool objects are never destroyed");
  return new (KMEM_Alloc(pool, sizeof(T))) T{};
}

// Text that grows at its end, in memory straight from the system: growing never copies it (the mapping is
// moved), and large text is asked to use huge pages. The memory is kept when the text is cleared.
class MappedText {
public:
  MappedText() = default;
  ~MappedText();
  MappedText(const MappedText &) = delete;
  MappedText &operator=(const MappedText &) = delete;
  void Reserve(size_t capacity);
  void Append(std::string_view text) {
    if (text.size() > capacity_ - size_)
      Reserve(size_ + text.size());
    std::memcpy(data_ + size_, text.data(), text.size());
    size_ += text.size();
  }
  // The text and CR LF after it, the way a listing's line goes in.
  void AppendLine(std::string_view text) {
    size_t length = text.size() + 2;
    if (length > capacity_ - size_)
      Reserve(size_ + length);
    char *out = data_ + size_;
    std::memcpy(out, text.data(), text.size());
    out[text.size()] = '\r';
    out[text.size() + 1] = '\n';
    size_ += length;
  }
  // Shortens the text to size bytes (no longer than it is).
  void Truncate(size_t size) {
    if (size < size_)
      size_ = size;
  }
  void Clear() { size_ = 0; }
  // Gives the memory back when there is more than limit bytes of it.
  void ReleaseAbove(size_t limit);
  size_t Size() const { return size_; }
  size_t Capacity() const { return capacity_; }
  std::string_view View() const { return {data_, size_}; }

private:
  char *data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

// ---- File cache ----

struct FileHandle;

// File kinds of the cache (those of the common file layer).
inline constexpr int KFILE_KIND_SOURCE = 1;
inline constexpr int KFILE_KIND_OBJECT = 3;
inline constexpr int KFILE_KIND_LISTING = 10;

// A handle for reading a source or include file, or nullptr when it is not found.
FileHandle *KFILE_OpenSource(const char *name);
// Handles for writing the listing and the debug listing, remembered by the module; nullptr on failure.
FileHandle *KFILE_OpenListing(const char *name);
FileHandle *KFILE_OpenDebugListing(const char *name);
// The message of KFILE_OpenDebugListing, for a debug listing written at path by other means.
void KFILE_AnnounceDebugListing(const char *name, const std::string &path);
// Bytes read; 0 at the end of the file or for no handle; -1 when the file cannot be reopened.
int32_t KFILE_Read(FileHandle *handle, void *buffer, int32_t count);
int32_t KFILE_WriteListing(const void *bytes, int32_t count);
int32_t KFILE_WriteDebugListing(const void *bytes, int32_t count);
bool KFILE_AtEnd(const FileHandle *handle);
const std::string &KFILE_FoundPath(const FileHandle *handle);
void KFILE_Close(FileHandle *&handle);
void KFILE_CloseListing();
void KFILE_CloseDebugListing();
// Looks the main file up along the source path once per input file and prepares its error file.
void KFILE_PrepareMainFile(const char *path);

// Number of cached files with an open stream, and of cached files (for tests).
int KFILE_OpenStreamCount();
int KFILE_CachedFileCount();
