// Pools and the generic list.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "COMMON/topcom.h"

namespace {

class Pools : public ::testing::Test {
protected:
  void SetUp() override {
    POOL_ExitModule();
    POOL_InitModule(0, 0);
  }
  void TearDown() override { POOL_ExitModule(); }
};

TEST_F(Pools, ModuleSettings) {
  struct Case {
    int32_t block, threshold, wantBlock, wantThreshold;
  };
  const Case cases[] = {{0, 0, 16392, 1024},
                        {40000, 0, 32766, 1024},
                        {4096, 3000, 4096, 3000},
                        {2048, 4000, 2048, 1024},
                        {1000, 500, 16392, 1024}};
  for (const Case &c : cases) {
    POOL_ExitModule();
    EXPECT_EQ(POOL_InitModule(c.block, c.threshold), c.wantThreshold);
    EXPECT_EQ(POOL_BlockSize(), c.wantBlock);
  }
  // Only the first call after the exit counts.
  EXPECT_EQ(POOL_InitModule(0, 5000), 1024);
}

TEST_F(Pools, AllocationsAreAlignedAndDistinct) {
  Pool *pool = POOL_Create();
  EXPECT_EQ(POOL_Alloc(pool, 0), nullptr);
  std::vector<std::byte *> blocks;
  for (size_t size : {1, 3, 17, 100, 1016, 2000, 5, 16000}) {
    auto *p = static_cast<std::byte *>(POOL_Alloc(pool, size));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % alignof(std::max_align_t), 0u) << size;
    for (size_t i = 0; i < size; ++i)
      p[i] = std::byte{0xAB};
    blocks.push_back(p);
  }
  // Earlier allocations were not overwritten by later ones.
  EXPECT_EQ(blocks[0][0], std::byte{0xAB});
  pool = POOL_Free(pool);
  EXPECT_EQ(pool, nullptr);
}

TEST_F(Pools, LargeRequestThatDoesNotFitLeavesTheCurrentBlockCurrent) {
  Pool *pool = POOL_Create();
  auto *a = static_cast<char *>(POOL_Alloc(pool, 16));
  // Taken from the current block, which it nearly fills.
  auto *x = static_cast<char *>(POOL_Alloc(pool, 16000));
  EXPECT_EQ(a - x, 16000);
  // Does not fit any more: a block of its own.
  auto *big = static_cast<char *>(POOL_Alloc(pool, 1016));
  ASSERT_NE(big, nullptr);
  // Small requests go on downwards in the current block.
  auto *b = static_cast<char *>(POOL_Alloc(pool, 16));
  EXPECT_EQ(x - b, 16);
  POOL_Free(pool);
}

TEST_F(Pools, StrDup) {
  Pool *pool = POOL_Create();
  EXPECT_STREQ(POOL_StrDup(pool, "hello"), "hello");
  POOL_Free(pool);
}

class Lists : public ::testing::Test {
protected:
  void SetUp() override { LIST_Init(); }
  void TearDown() override { LIST_Exit(); }
  int items[6] = {0, 1, 2, 3, 4, 5};
  std::vector<int> Contents(ComList *l) {
    std::vector<int> v;
    for (void *p = LIST_First(l); p; p = LIST_Next(l))
      v.push_back(*static_cast<int *>(p));
    return v;
  }
};

TEST_F(Lists, EmptyAndEnd) {
  ComList *l = LIST_Create();
  EXPECT_EQ(LIST_First(l), nullptr);
  EXPECT_EQ(LIST_Next(l), nullptr);
  EXPECT_EQ(LIST_IsEmpty(l), 1);
  EXPECT_EQ(LIST_IsEmpty(nullptr), 1);
  LIST_Append(l, &items[1]);
  EXPECT_EQ(LIST_First(l), &items[1]);
  EXPECT_EQ(LIST_Next(l), nullptr);
  EXPECT_EQ(LIST_Next(l), nullptr);
  LIST_Destroy(l, ReturnOne);
  EXPECT_EQ(l, nullptr);
}

TEST_F(Lists, InsertModesAndRemove) {
  ComList *l = LIST_Create();
  LIST_Append(l, &items[2]);
  LIST_InsertFirst(l, &items[1]);
  LIST_Insert(l, 1, nullptr, &items[4]);
  LIST_First(l);
  LIST_Insert(l, 2, nullptr, &items[3]);
  LIST_Insert(l, 9, nullptr, &items[5]);
  EXPECT_EQ(Contents(l), (std::vector<int>{1, 3, 2, 4}));
  LIST_Remove(l, &items[3]);
  EXPECT_EQ(Contents(l), (std::vector<int>{1, 2, 4}));
  EXPECT_EQ(LIST_Contains(l, &items[4]), 1);
  EXPECT_EQ(LIST_Contains(l, &items[3]), 0);
  EXPECT_EQ(LIST_Last(l), &items[4]);
  EXPECT_EQ(LIST_Prev(l), &items[2]);
  EXPECT_EQ(LIST_Prev(l), &items[1]);
  EXPECT_EQ(LIST_Prev(l), nullptr);
}

int Descending(void *existing, void *added) {
  return *static_cast<int *>(existing) > *static_cast<int *>(added);
}

TEST_F(Lists, SortedInsertFollowsTheCompare) {
  ComList *l = LIST_Create();
  for (int i : {2, 5, 1, 4, 3, 0})
    LIST_InsertSorted(l, Descending, &items[i]);
  EXPECT_EQ(Contents(l), (std::vector<int>{5, 4, 3, 2, 1, 0}));
}

int DeleteOdd(void *item, void *data) {
  auto *l = static_cast<ComList *>(data);
  if (*static_cast<int *>(item) % 2)
    LIST_DeleteCurrent(l);
  return 1;
}

int Count(void *item, void *data) {
  ++*static_cast<int *>(data);
  return *static_cast<int *>(item) == 3 ? 0 : 1;
}

TEST_F(Lists, DeleteDuringAWalkHappensAfterIt) {
  ComList *l = LIST_Create();
  for (int i = 0; i < 6; ++i)
    LIST_Append(l, &items[i]);
  EXPECT_EQ(LIST_ForEach(l, DeleteOdd, nullptr, l), nullptr);
  EXPECT_EQ(Contents(l), (std::vector<int>{0, 2, 4}));
  int visited = 0;
  LIST_Append(l, &items[3]);
  LIST_Append(l, &items[5]);
  EXPECT_EQ(LIST_ForEach(l, Count, nullptr, &visited), &items[3]);
  EXPECT_EQ(visited, 4);
}

} // namespace
