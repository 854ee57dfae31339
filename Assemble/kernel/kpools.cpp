#include "kpools.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <unordered_map>
#include <vector>

#include "COMMON/environment.h"
#include "COMMON/files.h"
#include "COMMON/msgout.h"
#include "COMMON/pools.h"
#include "COMMON/ui.h"
#include "platform/system.h"

namespace {

constexpr size_t kFirstBlockSize = 64 * 1024;
constexpr size_t kLargestBlockSize = 8 * 1024 * 1024;
constexpr size_t kHugePage = 2 * 1024 * 1024; // blocks and text this large are asked to use huge pages

} // namespace

// A block of pool memory, straight from the system. Large blocks are aligned for huge pages and asked to
// use them: the kernel touches every byte it takes, and a fault per 2 MB costs far less than one per page.
class PoolBlock {
public:
  explicit PoolBlock(size_t size) : size_(size) {
    bool huge = size >= kHugePage;
    size_t mapped = huge ? size + kHugePage : size;
    void *p = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
      FatalOutOfMemory();
    raw_ = static_cast<char *>(p);
    rawSize_ = mapped;
    data_ = raw_;
    if (huge) {
      data_ =
          reinterpret_cast<char *>((reinterpret_cast<uintptr_t>(raw_) + kHugePage - 1) & ~(kHugePage - 1));
      madvise(data_, size, MADV_HUGEPAGE);
    }
  }
  ~PoolBlock() { munmap(raw_, rawSize_); }
  PoolBlock(const PoolBlock &) = delete;
  PoolBlock &operator=(const PoolBlock &) = delete;
  char *data() const { return data_; }
  size_t size() const { return size_; }

private:
  char *raw_;
  size_t rawSize_;
  char *data_;
  size_t size_;
};

KernelPool::KernelPool() : nextBlock(kFirstBlockSize) {}
KernelPool::~KernelPool() = default;

namespace {

int g_useCount = 0;
size_t g_lastFileUsage = 0;
std::vector<std::unique_ptr<KernelPool>> g_pools; // the main pool first
// Blocks of freed pools, kept for the next pools (the next input file): memory the process has touched
// once is far cheaper to use again than fresh memory. At most kCacheLimit bytes are kept.
std::vector<std::unique_ptr<PoolBlock>> g_blockCache;
size_t g_cachedBytes = 0;
constexpr size_t kCacheLimit = 256u * 1024 * 1024;

char *NewBlock(KernelPool *pool, size_t size) {
  for (size_t i = 0; i < g_blockCache.size(); ++i) {
    if (g_blockCache[i]->size() == size) {
      g_cachedBytes -= size;
      pool->blocks.push_back(std::move(g_blockCache[i]));
      g_blockCache.erase(g_blockCache.begin() + static_cast<std::ptrdiff_t>(i));
      return pool->blocks.back()->data();
    }
  }
  pool->blocks.push_back(std::make_unique<PoolBlock>(size));
  return pool->blocks.back()->data();
}

// Gives a freed pool's blocks to the cache (the rest back to the system).
void CacheBlocks(KernelPool &pool) {
  for (auto &block : pool.blocks) {
    if (g_cachedBytes + block->size() > kCacheLimit)
      continue;
    g_cachedBytes += block->size();
    g_blockCache.push_back(std::move(block));
  }
  pool.blocks.clear();
}

} // namespace

void *KMEM_AllocFromNewBlock(KernelPool *pool, size_t size) {
  if (size > pool->nextBlock / 4) {
    // A large request gets a block of its own; the current block stays current.
    return NewBlock(pool, size);
  }
  size_t blockSize = pool->nextBlock;
  if (pool->nextBlock < kHugePage)
    pool->nextBlock = kHugePage;
  else if (pool->nextBlock < kLargestBlockSize)
    pool->nextBlock *= 2;
  char *data = NewBlock(pool, blockSize);
  pool->top = data + size;
  pool->limit = data + blockSize;
  return data;
}

char *KMEM_CopyText(KernelPool *pool, std::string_view text) {
  char *p = static_cast<char *>(KMEM_Alloc(pool, text.size() + 1));
  if (!text.empty())
    std::memcpy(p, text.data(), text.size());
  p[text.size()] = 0;
  return p;
}

size_t KMEM_PoolUsage(const KernelPool *pool) { return pool ? pool->usage : 0; }

size_t KMEM_LastFileUsage() { return g_lastFileUsage; }

KernelPool *KMEM_MainPool() { return g_pools.empty() ? nullptr : g_pools.front().get(); }

KernelPool *KMEM_ProcessPool() {
  static KernelPool pool;
  return &pool;
}

// ---- Mapped text ----

MappedText::~MappedText() {
  if (data_)
    munmap(data_, capacity_);
}

void MappedText::Reserve(size_t capacity) {
  constexpr size_t kPage = 64 * 1024;
  if (capacity <= capacity_)
    return;
  // At least doubled, so that a text grown piece by piece is moved few times.
  size_t wanted = std::max(capacity, capacity_ * 2);
  wanted =
      wanted >= kHugePage ? (wanted + kHugePage - 1) & ~(kHugePage - 1) : (wanted + kPage - 1) & ~(kPage - 1);
  void *p = data_ ? mremap(data_, capacity_, wanted, MREMAP_MAYMOVE)
                  : mmap(nullptr, wanted, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED)
    FatalOutOfMemory();
  data_ = static_cast<char *>(p);
  capacity_ = wanted;
  if (wanted >= kHugePage)
    madvise(data_, wanted, MADV_HUGEPAGE);
}

void MappedText::ReleaseAbove(size_t limit) {
  if (capacity_ <= limit || !data_)
    return;
  munmap(data_, capacity_);
  data_ = nullptr;
  size_ = capacity_ = 0;
}

// ---- File names of code items ----

namespace {

std::vector<const char *> g_itemFiles{""};
std::unordered_map<const char *, uint32_t> g_itemFileNumbers;
const char *g_lastItemFile = "";
uint32_t g_lastItemFileNumber = 0;

} // namespace

uint32_t ItemFileNumber(const char *name) {
  if (name == g_lastItemFile)
    return g_lastItemFileNumber;
  auto [at, added] = g_itemFileNumbers.try_emplace(name, static_cast<uint32_t>(g_itemFiles.size()));
  if (added)
    g_itemFiles.push_back(name);
  uint32_t number = at->second;
  g_lastItemFile = name;
  g_lastItemFileNumber = number;
  return number;
}

const char *ItemFileName(uint32_t number) { return number < g_itemFiles.size() ? g_itemFiles[number] : ""; }

KernelPool *KMEM_NewPool() {
  g_pools.push_back(std::make_unique<KernelPool>());
  return g_pools.back().get();
}

void KMEM_FreePool(KernelPool *&pool) {
  if (!pool || pool == KMEM_MainPool())
    return;
  auto it = std::find_if(g_pools.begin(), g_pools.end(), [&](const auto &p) { return p.get() == pool; });
  if (it != g_pools.end()) {
    CacheBlocks(**it);
    g_pools.erase(it);
  }
  pool = nullptr;
}

// ---- File cache ----

struct CachedFile {
  int32_t stamp = 0;
  std::string name;
  int kind = 0;
  std::string path;
  std::FILE *stream = nullptr;
  int32_t size = 0;
  int32_t position = 0; // the stream's position
  bool output = false;
  const std::string *bytes = nullptr; // a source read from its kept bytes (no stream)
};

struct FileHandle {
  CachedFile *file = nullptr;
  int32_t position = 0;
};

namespace {

std::vector<std::unique_ptr<CachedFile>> g_files;
std::vector<std::unique_ptr<FileHandle>> g_handles;
int32_t g_useCounter = 0;
FileHandle *g_listing = nullptr;
FileHandle *g_debugListing = nullptr;
constexpr int kOpenLimit = 5;

// The bytes of the small sources of an assembly, by the name they were asked for (a file included again and
// again is read from them): a source found as its name gives it, and looked at again (one system call) where
// that name leads, is the same file when its status is the same (device, number, size, the times of its
// last changes of contents and of status). A file found along a path variable is read each time, and so is
// one changed in the last tenth of a second before it was read: the file system's clock moves in steps, and
// a change in the same step as the reading would leave the times as they were.
struct KeptSource {
  std::string path;
  FileStatus status;
  std::string bytes;
};
std::unordered_map<std::string, KeptSource> g_keptSources;
size_t g_keptSourceBytes = 0;
constexpr int32_t kKeptSourceSize = 64 * 1024; // a larger source is read once or a few times anyway
constexpr size_t kKeptSourcesLimit = 16 * 1024 * 1024;
constexpr int64_t kSettledNanoseconds = 100 * 1000 * 1000;

// The path the name leads to without a search: the name itself, in the current folder when relative.
std::string AsGiven(const std::string &name) {
  std::string path = name;
  std::replace(path.begin(), path.end(), '\\', '/');
  return path.empty() || path.find('/') != std::string::npos ? path : PLAT_GetCurrentDir() + "/" + path;
}

int SharedCount(const CachedFile *file) {
  int n = 0;
  for (const auto &h : g_handles)
    n += h->file == file;
  return n;
}

void CloseStream(CachedFile *file) {
  if (file->stream) {
    FILE_Close(file->stream);
    file->stream = nullptr;
  }
}

// Keeps at most four streams open between operations: with five or more, the least recently used closes.
void ApplyOpenLimit() {
  int open = 0;
  CachedFile *oldest = nullptr;
  for (const auto &f : g_files) {
    if (!f->stream)
      continue;
    ++open;
    if (!oldest || f->stamp < oldest->stamp)
      oldest = f.get();
  }
  if (open >= kOpenLimit && oldest)
    CloseStream(oldest);
}

FileHandle *NewHandle(CachedFile *file) {
  g_handles.push_back(std::make_unique<FileHandle>());
  g_handles.back()->file = file;
  return g_handles.back().get();
}

CachedFile *FindCached(const std::string &name, int kind, bool byPath) {
  for (const auto &f : g_files)
    if (f->kind == kind && (byPath ? f->path : f->name) == name)
      return f.get();
  return nullptr;
}

int CommonKind(int kind) {
  switch (kind) {
  case KFILE_KIND_SOURCE:
    return FILE_KIND_SOURCE;
  case KFILE_KIND_OBJECT:
    return FILE_KIND_OBJECT_OUT;
  default:
    return FILE_KIND_TEXT_OUT;
  }
}

// A source is read in blocks of many kilobytes straight into the reader's buffer: its stream needs no
// buffer of its own (whose making would ask the system for the file's status once more).
std::FILE *Unbuffered(std::FILE *stream) {
  std::setvbuf(stream, nullptr, _IONBF, 0);
  return stream;
}

// A source of the kept bytes of the name, when the name still leads to the same file.
CachedFile *FromKeptSource(const std::string &wanted) {
  auto kept = g_keptSources.find(wanted);
  if (kept == g_keptSources.end())
    return nullptr;
  FileStatus now;
  if (!FILE_Status(kept->second.path, now) || !(now == kept->second.status)) {
    g_keptSourceBytes -= kept->second.bytes.size();
    g_keptSources.erase(kept);
    return nullptr;
  }
  auto file = std::make_unique<CachedFile>();
  file->stamp = g_useCounter++;
  file->name = wanted;
  file->kind = KFILE_KIND_SOURCE;
  file->path = kept->second.path;
  file->bytes = &kept->second.bytes;
  file->size = static_cast<int32_t>(kept->second.bytes.size());
  g_files.push_back(std::move(file));
  return g_files.back().get();
}

// Reads a small source just opened whole and keeps its bytes (its stream is closed); false when it is not
// kept (it is then read through its stream).
bool KeepSource(CachedFile &file, const FileStatus &status) {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  int64_t settled = int64_t{now.tv_sec} * 1000000000 + now.tv_nsec - kSettledNanoseconds;
  if (file.size > kKeptSourceSize || g_keptSourceBytes + static_cast<size_t>(file.size) > kKeptSourcesLimit ||
      std::max(status.modified, status.changed) > settled || file.path != AsGiven(file.name))
    return false;
  std::string bytes(static_cast<size_t>(file.size), '\0');
  if (FILE_Read(bytes.data(), 1, bytes.size(), file.stream) != bytes.size())
    return false;
  CloseStream(&file);
  g_keptSourceBytes += bytes.size();
  KeptSource &kept = g_keptSources[file.name];
  kept = {file.path, status, std::move(bytes)};
  file.bytes = &kept.bytes;
  return true;
}

FileHandle *OpenCached(const char *name, int kind) {
  if (!name)
    return nullptr;
  std::string wanted(name);
  if (CachedFile *f = FindCached(wanted, kind, false))
    return NewHandle(f);
  if (kind == KFILE_KIND_SOURCE)
    if (CachedFile *f = FromKeptSource(wanted))
      return NewHandle(f);
  std::string path;
  std::FILE *stream = kind == KFILE_KIND_SOURCE ? FILE_FindKind(name, path, CommonKind(kind))
                                                : FILE_OpenKind(name, path, CommonKind(kind));
  if (!stream)
    return nullptr;
  if (CachedFile *f = FindCached(path, kind, true)) {
    FILE_CloseQuiet(stream);
    return NewHandle(f);
  }
  auto file = std::make_unique<CachedFile>();
  file->stamp = g_useCounter++;
  file->name = wanted;
  file->kind = kind;
  file->path = path;
  file->stream = stream;
  file->output = kind != KFILE_KIND_SOURCE;
  FileStatus status;
  if (file->output)
    file->size = 0;
  else if (FILE_OpenedStatus(Unbuffered(stream), status))
    file->size = static_cast<int32_t>(status.size); // the stream is fresh: at the start
  else
    file->size = FILE_GetSize(stream);
  if (file->size < 0)
    file->size = 0;
  bool kept = kind == KFILE_KIND_SOURCE && file->size == static_cast<int64_t>(status.size) &&
              status.size > 0 && KeepSource(*file, status);
  g_files.push_back(std::move(file));
  CachedFile *f = g_files.back().get();
  if (kept)
    return NewHandle(f);
  ApplyOpenLimit();
  // The limit may have closed the stream just made when it was the oldest; it reopens on first use.
  return NewHandle(f);
}

// Makes sure the handle's file has a stream at the handle's position; false when it cannot be reopened.
bool Prepare(FileHandle *h) {
  CachedFile *f = h->file;
  if (!f->stream) {
    // An output reopens for update so that what was written stays; a source reopens by its found path.
    f->stream = FILE_Open(f->path, f->output ? "r+b" : "rb");
    if (!f->stream)
      return false;
    if (!f->output)
      Unbuffered(f->stream);
    f->position = 0;
  }
  if (f->position != h->position) {
    if (FILE_Seek(f->stream, h->position, SEEK_SET) != 0)
      return false;
    f->position = h->position;
  }
  f->stamp = g_useCounter++;
  ApplyOpenLimit();
  if (!f->stream) // the limit closed this very file: it was the only old one; reopen once more
    return Prepare(h);
  return true;
}

int32_t Write(FileHandle *h, const void *bytes, int32_t count) {
  if (!h || count <= 0)
    return 0;
  if (!Prepare(h))
    return 0;
  CachedFile *f = h->file;
  size_t n = FILE_Write(bytes, 1, static_cast<size_t>(count), f->stream);
  h->position += static_cast<int32_t>(n);
  f->position += static_cast<int32_t>(n);
  f->size = std::max(f->size, f->position);
  return static_cast<int32_t>(n);
}

void AnnounceOutput(const char *title, const char *name, const char *what, const std::string &path) {
  UI_BeginMessage(-1, 4, name, 0, 0, 0, title);
  MSG_Print(4, "", 0, -1, "%s%s", what, path.c_str());
  UI_EndMessage();
}

} // namespace

void KMEM_Start() {
  if (g_useCount++ > 0)
    return;
  g_pools.clear();
  g_pools.push_back(std::make_unique<KernelPool>());
  g_files.clear();
  g_handles.clear();
  g_keptSources.clear();
  g_keptSourceBytes = 0;
  g_useCounter = 0;
  g_listing = g_debugListing = nullptr;
}

void KMEM_Stop() {
  if (g_useCount == 0 || --g_useCount > 0)
    return;
  g_lastFileUsage = 0;
  for (const auto &pool : g_pools)
    g_lastFileUsage += pool->usage;
  for (const auto &f : g_files)
    CloseStream(f.get());
  g_handles.clear();
  g_files.clear();
  g_keptSources.clear();
  g_keptSourceBytes = 0;
  g_listing = g_debugListing = nullptr;
  for (auto &pool : g_pools)
    CacheBlocks(*pool);
  g_pools.clear();
  // The items that named these files went with the pools.
  g_itemFiles.assign(1, "");
  g_itemFileNumbers.clear();
  g_lastItemFile = "";
  g_lastItemFileNumber = 0;
}

bool KMEM_Started() { return g_useCount > 0; }

FileHandle *KFILE_OpenSource(const char *name) { return OpenCached(name, KFILE_KIND_SOURCE); }

FileHandle *KFILE_OpenListing(const char *name) {
  FileHandle *h = OpenCached(name, KFILE_KIND_LISTING);
  if (h) {
    g_listing = h;
    AnnounceOutput("List File", name, "writing listing to ", h->file->path);
  }
  return h;
}

FileHandle *KFILE_OpenDebugListing(const char *name) {
  FileHandle *h = OpenCached(name, KFILE_KIND_OBJECT);
  if (h) {
    g_debugListing = h;
    AnnounceOutput("Debug File", name, "writing debug listing to ", h->file->path);
  }
  return h;
}

void KFILE_AnnounceDebugListing(const char *name, const std::string &path) {
  AnnounceOutput("Debug File", name, "writing debug listing to ", path);
}

int32_t KFILE_Read(FileHandle *h, void *buffer, int32_t count) {
  if (!h || h->position >= h->file->size || count <= 0)
    return 0;
  if (const std::string *bytes = h->file->bytes) {
    count = std::min(count, h->file->size - h->position);
    std::memcpy(buffer, bytes->data() + h->position, static_cast<size_t>(count));
    h->position += count;
    return count;
  }
  if (!Prepare(h))
    return -1;
  CachedFile *f = h->file;
  // No more than the file holds: a read that asked for more would ask the system once more, to hear that
  // there is nothing.
  count = std::min(count, f->size - h->position);
  size_t n = FILE_Read(buffer, 1, static_cast<size_t>(count), f->stream);
  h->position += static_cast<int32_t>(n);
  f->position += static_cast<int32_t>(n);
  if (n == 0)
    h->position = f->size; // the file shrank under us: treat it as ended
  if (h->position >= f->size && SharedCount(f) == 1)
    CloseStream(f);
  return static_cast<int32_t>(n);
}

int32_t KFILE_WriteListing(const void *bytes, int32_t count) { return Write(g_listing, bytes, count); }
int32_t KFILE_WriteDebugListing(const void *bytes, int32_t count) {
  return Write(g_debugListing, bytes, count);
}

bool KFILE_AtEnd(const FileHandle *h) { return !h || h->position >= h->file->size; }

const std::string &KFILE_FoundPath(const FileHandle *h) {
  static const std::string empty;
  return h ? h->file->path : empty;
}

void KFILE_Close(FileHandle *&handle) {
  FileHandle *h = handle; // the holder may be one of the remembered handles themselves
  if (!h)
    return;
  handle = nullptr;
  if (h == g_listing)
    g_listing = nullptr;
  if (h == g_debugListing)
    g_debugListing = nullptr;
  CachedFile *f = h->file;
  if (SharedCount(f) == 1) {
    CloseStream(f);
    g_files.erase(std::find_if(g_files.begin(), g_files.end(), [&](const auto &p) { return p.get() == f; }));
  }
  g_handles.erase(
      std::find_if(g_handles.begin(), g_handles.end(), [&](const auto &p) { return p.get() == h; }));
}

void KFILE_CloseListing() { KFILE_Close(g_listing); }
void KFILE_CloseDebugListing() { KFILE_Close(g_debugListing); }

void KFILE_PrepareMainFile(const char *path) {
  std::string found;
  std::FILE *f = FILE_FindKind(path, found, FILE_KIND_SOURCE | FILE_KIND_RECORD_DIR);
  if (f)
    FILE_CloseQuiet(f);
  MSG_SetErrorFile(f ? found.c_str() : path);
}

int KFILE_OpenStreamCount() {
  int n = 0;
  for (const auto &f : g_files)
    n += f->stream != nullptr;
  return n;
}

int KFILE_CachedFileCount() { return static_cast<int>(g_files.size()); }
