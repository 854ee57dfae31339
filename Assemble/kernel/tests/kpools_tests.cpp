// Kernel pools and the file cache.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "Assemble/kernel/kpools.h"
#include "COMMON/environment.h"
#include "asmfixture.h"

namespace {

TEST(KernelPools, AllocationsAreAlignedAndFreedWithTheirPool) {
  KMEM_Start();
  KernelPool *p = KMEM_NewPool();
  EXPECT_EQ(KMEM_Alloc(p, 0), nullptr);
  for (size_t size : {1u, 3u, 17u, 100000u, 5u}) {
    void *a = KMEM_Alloc(p, size);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % alignof(void *), 0u);
  }
  EXPECT_STREQ(KMEM_CopyText(p, "text"), "text");
  KMEM_FreePool(p);
  EXPECT_EQ(p, nullptr);
  KernelPool *mainPool = KMEM_MainPool();
  KMEM_FreePool(mainPool); // the main pool is not freed this way
  EXPECT_NE(mainPool, nullptr);
  KMEM_Stop();
  EXPECT_FALSE(KMEM_Started());
}

// The text keeps what it holds across growth from small to huge room, and a truncated end is written over.
TEST(MappedTextTest, GrowsWithoutLosingTextAndTruncates) {
  MappedText text;
  std::string expected;
  for (int i = 0; expected.size() < 5u * 1024 * 1024; ++i) {
    std::string line = "line " + std::to_string(i) + "\r\n";
    text.Append(line);
    expected += line;
  }
  EXPECT_EQ(text.View(), expected);
  EXPECT_GE(text.Capacity(), expected.size());
  text.Truncate(10);
  text.Append("X");
  EXPECT_EQ(text.View(), expected.substr(0, 10) + "X");
  text.Truncate(100); // longer than the text: nothing changes
  EXPECT_EQ(text.Size(), 11u);
  size_t room = text.Capacity();
  text.Clear();
  EXPECT_EQ(text.Capacity(), room); // kept for the next file
  text.ReleaseAbove(1024);
  EXPECT_EQ(text.Capacity(), 0u);
  text.Append("again");
  EXPECT_EQ(text.View(), "again");
}

class FileCacheTest : public AssemblyTest {
protected:
  // The sources opened here must not stay the default output folder of the runs of later tests.
  ~FileCacheTest() override { FILE_Init(); }
};

TEST_F(FileCacheTest, TwoReadersOfOneFileShareItsStream) {
  testsupport::WriteFile(Path("a.inc"), "0123456789");
  KMEM_Start();
  FileHandle *first = KFILE_OpenSource("a.inc");
  FileHandle *second = KFILE_OpenSource("a.inc");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(KFILE_CachedFileCount(), 1);
  char buffer[8] = {};
  EXPECT_EQ(KFILE_Read(first, buffer, 4), 4);
  EXPECT_EQ(std::string(buffer, 4), "0123");
  EXPECT_EQ(KFILE_Read(second, buffer, 2), 2);
  EXPECT_EQ(std::string(buffer, 2), "01");
  EXPECT_EQ(KFILE_Read(first, buffer, 8), 6);
  EXPECT_EQ(std::string(buffer, 6), "456789");
  EXPECT_TRUE(KFILE_AtEnd(first));
  EXPECT_EQ(KFILE_Read(first, buffer, 8), 0);
  // The same file by another name that resolves to the same path is the same cached file.
  FileHandle *third = KFILE_OpenSource((dir_.path() + "/./a.inc").c_str());
  ASSERT_NE(third, nullptr);
  EXPECT_EQ(KFILE_OpenSource("missing.inc"), nullptr);
  KFILE_Close(first);
  KFILE_Close(second);
  KFILE_Close(third);
  EXPECT_EQ(first, nullptr);
  EXPECT_EQ(KFILE_CachedFileCount(), 0);
  KMEM_Stop();
}

// A small source is read whole when it is opened and its bytes are kept under the name it was asked for: it
// is opened again only when the name leads to a file of another status (a file changed in the last tenth of
// a second before it was read is not kept: its times may not show a change in the same step of the clock).
TEST_F(FileCacheTest, ASmallSourceIsKeptUntilItChanges) {
  auto readAll = [](const char *name, int &streams) {
    FileHandle *h = KFILE_OpenSource(name);
    streams = KFILE_OpenStreamCount();
    char buffer[64] = {};
    int32_t n = h ? KFILE_Read(h, buffer, sizeof buffer) : 0;
    KFILE_Close(h);
    return std::string(buffer, static_cast<size_t>(std::max(n, 0)));
  };
  testsupport::WriteFile(Path("k.inc"), "first\n");
  testsupport::WriteFile(Path("fresh.inc"), "fresh\n");
  KMEM_Start();
  int streams = -1;
  EXPECT_EQ(readAll("fresh.inc", streams), "fresh\n");
  EXPECT_EQ(streams, 1); // just written: read through its stream
  // The clock moves on: the file has settled.
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  for (const char *expected : {"first\n", "first\n"}) {
    EXPECT_EQ(readAll("k.inc", streams), expected);
    EXPECT_EQ(streams, 0);
  }
  testsupport::WriteFile(Path("k.inc"), "again\n"); // the same size
  EXPECT_EQ(readAll("k.inc", streams), "again\n");
  EXPECT_EQ(streams, 1);
  std::filesystem::remove(Path("k.inc"));
  EXPECT_EQ(KFILE_OpenSource("k.inc"), nullptr);
  KMEM_Stop();
}

TEST_F(FileCacheTest, AtMostFourStreamsStayOpenAndClosedFilesContinue) {
  FILE_Init(); // outputs go to the current folder
  KMEM_Start();
  FileHandle *out = KFILE_OpenDebugListing("t.dbg");
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(KFILE_WriteDebugListing("abc", 3), 3);
  FileHandle *in[5] = {};
  for (int i = 0; i < 5; ++i) {
    std::string name = 'f' + std::to_string(i) + ".inc";
    testsupport::WriteFile(Path(name), "line " + std::to_string(i) + "\n");
    in[i] = KFILE_OpenSource(name.c_str());
    ASSERT_NE(in[i], nullptr);
    EXPECT_LE(KFILE_OpenStreamCount(), 4);
  }
  // The listing's stream was the least recently used and was closed; writing reopens it and goes on.
  EXPECT_EQ(KFILE_WriteDebugListing("def", 3), 3);
  EXPECT_LE(KFILE_OpenStreamCount(), 4);
  char buffer[16] = {};
  EXPECT_EQ(KFILE_Read(in[0], buffer, 16), 7);
  EXPECT_EQ(std::string(buffer, 7), "line 0\n");
  KFILE_CloseDebugListing();
  for (auto &h : in)
    KFILE_Close(h);
  KMEM_Stop();
  EXPECT_EQ(testsupport::ReadFile(Path("t.dbg")), "abcdef");
}

} // namespace
