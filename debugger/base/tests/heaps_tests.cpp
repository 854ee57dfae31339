// Arena heaps, lists, user symbols and the system layer.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "debugger/base/heaps.h"
#include "debugger/base/sysdep.h"
#include "platform/system.h"
#include "platform/testsupport/testsupport.h"

namespace {

int failures = 0;
char failureMark;
void *CountingHandler() {
  ++failures;
  return &failureMark;
}

TEST(Heap, CreateClampsSizes) {
  struct Case {
    int block, threshold, wantBlock, wantThreshold;
  } cases[] = {
      {0, 0, 16392, 1024},      {100000, 0, 32766, 1024}, {2047, 5000, 16392, 5000},
      {4096, 8000, 4096, 2048}, {2048, 1024, 2048, 1024},
  };
  for (const auto &c : cases) {
    mem_desc *a = HEAP_Create(nullptr, c.block, c.threshold);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->blockSize, c.wantBlock) << c.block;
    EXPECT_EQ(a->threshold, c.wantThreshold) << c.threshold;
    EXPECT_EQ(a->outOfMem, StdOutOfMemHandler);
    EXPECT_EQ(HEAP_Release(a), nullptr);
  }
}

TEST(Heap, PiecesComeDownwardFromOneBlock) {
  mem_desc *a = HEAP_Create(CountingHandler, 0, 0);
  char *p1 = static_cast<char *>(HEAP_Get(a, 3));
  char *p2 = static_cast<char *>(HEAP_Get(a, 3));
  char *p3 = static_cast<char *>(HEAP_Get(a, 16));
  // Pieces are rounded up so that pointers and doubles in them stay aligned.
  EXPECT_EQ(p1 - p2, HEAP_ALIGN);
  EXPECT_EQ(p2 - p3, 16);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(p3) % HEAP_ALIGN, 0u);
  std::memset(p3, 0x55, 16 + 2 * HEAP_ALIGN); // all three are writable
  EXPECT_EQ(HEAP_Get(a, 0), nullptr);
  EXPECT_EQ(HEAP_Get(nullptr, 8), nullptr);
  failures = 0;
  EXPECT_EQ(HEAP_Get(a, -1), &failureMark);
  EXPECT_EQ(HEAP_Get(a, 40000), &failureMark);
  EXPECT_EQ(failures, 2);
  HEAP_Release(a);
}

TEST(Heap, LargePiecesKeepTheCurrentFreeArea) {
  mem_desc *a = HEAP_Create(CountingHandler, 0, 0);
  char *small1 = static_cast<char *>(HEAP_Get(a, 8));
  char *large = static_cast<char *>(HEAP_Get(a, 20000));
  ASSERT_NE(large, nullptr);
  std::memset(large, 1, 20000);
  char *small2 = static_cast<char *>(HEAP_Get(a, 8));
  EXPECT_EQ(small1 - small2, 8); // still the first block
  // The first block holds eight more pieces of 2000 bytes; the ninth comes from a new block.
  char *previous = small2;
  int pieces = 0;
  for (; pieces < 20; ++pieces) {
    char *p = static_cast<char *>(HEAP_Get(a, 2000));
    if (previous - p != 2000)
      break;
    previous = p;
  }
  EXPECT_EQ(pieces, 8);
  HEAP_Release(a);
}

TEST(Heap, ReleasedBlocksAndDescriptorsAreReused) {
  HEAP_Close();
  HEAP_Init(nullptr);
  mem_desc *a = HEAP_Create(nullptr, 0, 0);
  void *piece = HEAP_Get(a, 100);
  HEAP_Release(a);
  mem_desc *b = HEAP_Create(nullptr, 0, 0);
  EXPECT_EQ(b, a);
  EXPECT_EQ(HEAP_Get(b, 100), piece); // the pooled block again, from its top
  HEAP_Release(b);
  // An arena of another block size does not take the pooled block.
  mem_desc *c = HEAP_Create(nullptr, 4096, 0);
  EXPECT_NE(HEAP_Get(c, 100), piece);
  HEAP_Release(c);
  HEAP_Close();
  HEAP_Init(nullptr);
}

TEST(SystemLayer, TimeoutKeepsFullMilliseconds) {
  uint32_t before = SD_GetTime();
  uint32_t deadline = SD_SetTimeout(70000);
  EXPECT_GE(deadline - before, 70000u);
  EXPECT_LE(deadline - before, 71000u);
  EXPECT_EQ(SD_Timeout(), 0);
  SD_SetTimeout(0);
  EXPECT_EQ(SD_Timeout(), 1);
  SD_Wait(30);
  EXPECT_GE(SD_GetTimeout(), 30u);
  EXPECT_EQ(SD_GetTimeResolution(), 56);
}

TEST(SystemLayer, VersionValue) {
  struct Case {
    const char *text;
    int value;
  } cases[] = {{"5.10", 5100}, {"2.0", 2000}, {"V 1.2.3", 1200}, {"v1.25x", 1250}, {"7", 7000},
               {"none", 0},    {"", 0}};
  for (const auto &c : cases)
    EXPECT_EQ(SD_ComputeVersionValue(c.text), c.value) << c.text;
  // The library carries no version text.
  EXPECT_EQ(SD_VersionValue(), 0);
  EXPECT_EQ(SD_VersionValue(), 0);
  EXPECT_STREQ(SD_BaseConfigFile(), "zuvodudi.ini");
}

TEST(SystemLayer, WorkingDirectory) {
  testsupport::TempDir dir{"sdw"};
  std::string old = PLAT_GetCurrentDir();
  std::string withSlash = dir.path() + "/";
  std::string text = withSlash;
  EXPECT_EQ(SD_SetWorkingDirectory(text.c_str()), 1);
  EXPECT_EQ(text, withSlash); // the caller's text stays
  char buffer[1024];
  SD_GetDefaultPath(buffer, sizeof buffer);
  EXPECT_EQ(std::string(buffer), PLAT_GetCurrentDir());
  char tiny[2];
  SD_GetDefaultPath(tiny, sizeof tiny);
  EXPECT_STREQ(tiny, "");
  EXPECT_EQ(SD_SetWorkingDirectory(""), 0);
  EXPECT_EQ(SD_SetWorkingDirectory((std::string(dir / "missing")).c_str()), 0);
  ASSERT_TRUE(PLAT_ChangeDir(old));
  unsigned before = PLAT_BeepCount();
  SD_Beep();
  EXPECT_EQ(PLAT_BeepCount() - before, 3u);
}

} // namespace
