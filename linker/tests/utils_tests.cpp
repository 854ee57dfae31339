// Temporary files and list factories.
#include <gtest/gtest.h>

#include "COMMON/environment.h"
#include "COMMON/lists.h"
#include "COMMON/pools.h"
#include "linker/utils.h"
#include "platform/testsupport/testsupport.h"

namespace {

TEST(TempFileTest, CreatedInTmpAndRemovedOnClose) {
  testsupport::TempDir dir("tmptest");
  ENV_SetBlockCopy("MyEnv", ("TMP=" + dir.path()).c_str());
  TempFile temp;
  ASSERT_EQ(TMP_Open(temp), 1);
  ASSERT_NE(temp.file, nullptr);
  EXPECT_EQ(temp.name.rfind(dir.path() + "/~TMP", 0), 0u) << temp.name;
  EXPECT_EQ(std::fputs("NAMES", temp.file), 1);
  std::rewind(temp.file);
  char buffer[8] = {};
  EXPECT_EQ(std::fread(buffer, 1, 5, temp.file), 5u);
  EXPECT_STREQ(buffer, "NAMES");
  std::string name = temp.name;
  EXPECT_TRUE(testsupport::FileExists(name));
  TMP_Close(temp);
  EXPECT_FALSE(testsupport::FileExists(name));
  EXPECT_EQ(temp.file, nullptr);
  EXPECT_TRUE(temp.name.empty());

  // Two files at once get two names.
  TempFile a, b;
  ASSERT_EQ(TMP_Open(a), 1);
  ASSERT_EQ(TMP_Open(b), 1);
  EXPECT_NE(a.name, b.name);
  TMP_Close(a);
  TMP_Close(b);
  ENV_SetBlock("MyEnv", nullptr);
}

TEST(TempFileTest, FailureAndClosingWhatIsNotOpen) {
  ENV_SetBlockCopy("MyEnv", "TMP=/nonexistent/folder");
  TempFile temp;
  EXPECT_EQ(TMP_Open(temp), 0);
  EXPECT_EQ(temp.file, nullptr);
  EXPECT_TRUE(temp.name.empty());
  TMP_Close(temp); // accepted, does nothing
  TMP_Close(temp);
  ENV_SetBlock("MyEnv", nullptr);
}

class ListFactoryTest : public ::testing::Test {
protected:
  void SetUp() override {
    POOL_InitModule(0, 0);
    LIST_Init();
    pool = POOL_Create();
  }
  void TearDown() override {
    pool = POOL_Free(pool);
    LIST_Exit();
    POOL_ExitModule();
  }
  Pool *pool = nullptr;
};

TEST_F(ListFactoryTest, AppendAllSharesTheItemsInOrder) {
  ListFactory *factory = LIST_NewFactory(pool);
  EXPECT_EQ(LIST_FactoryPool(factory), pool);
  ComList *destination = LIST_CreateIn(factory);
  ComList *source = LIST_CreateIn(factory);
  int items[4] = {1, 2, 3, 4};
  LIST_Append(destination, &items[0]);

  EXPECT_EQ(LIST_AppendAll(destination, source), source);
  EXPECT_EQ(LIST_Count(destination), 1);

  LIST_Append(source, &items[1]);
  LIST_Append(source, &items[2]);
  LIST_Append(source, &items[3]);
  LIST_AppendAll(destination, source);
  ASSERT_EQ(LIST_Count(destination), 4);
  int expected = 1;
  for (void *item = LIST_First(destination); item; item = LIST_Next(destination))
    EXPECT_EQ(*static_cast<int *>(item), expected++);
  EXPECT_EQ(LIST_Count(source), 3);
}

// Lists of a few rising runs are merged, others sorted: either way equal keys keep their order, as a stable
// sort keeps them. Items are {key, arrival}.
TEST(SortStableRunsTest, GivesTheStableOrderWhateverTheRuns) {
  using Item = std::pair<int, int>;
  auto byKey = [](const Item &a, const Item &b) { return a.first < b.first; };
  std::vector<std::vector<int>> cases = {
      {},
      {7},
      {1, 2, 2, 3, 9},                // one run
      {1, 5, 9, 2, 5, 8, 0, 5, 10},   // three runs, equal keys in each
      {4, 4, 4, 1, 1, 1, 4, 1},       // runs of equal keys
      {3, 1, 2, 3, 1, 2, 3, 1, 2, 3}, // an even number of runs
  };
  std::vector<int> falling; // more runs than are merged: sorted as usual
  for (int i = 200; i > 0; --i)
    falling.push_back(i % 50);
  cases.push_back(falling);
  for (const std::vector<int> &keys : cases) {
    std::vector<Item> items;
    for (size_t i = 0; i < keys.size(); ++i)
      items.emplace_back(keys[i], static_cast<int>(i));
    std::vector<Item> expected = items;
    std::stable_sort(expected.begin(), expected.end(), byKey);
    SORT_StableRuns(items, byKey);
    EXPECT_EQ(items, expected) << keys.size() << " keys";
  }
}

} // namespace
