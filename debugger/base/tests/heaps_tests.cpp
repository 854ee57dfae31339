// Arena heaps, lists, user symbols and the system layer.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <utility>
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

namespace {

// Lists of small integers stored as data pointers.
void *P(intptr_t v) { return reinterpret_cast<void *>(v); }
intptr_t V(void *p) { return reinterpret_cast<intptr_t>(p); }

std::vector<intptr_t> Items(L_Desc *d) {
  std::vector<intptr_t> out;
  for (void *p = L_First(d); p; p = L_Next(d))
    out.push_back(V(p));
  return out;
}

// A list of 1 to n.
L_Desc *Counting(mem_desc *arena, intptr_t n) {
  L_Desc *d = L_Create(arena);
  for (intptr_t v = 1; v <= n; ++v)
    L_InsertData(d, L_END, nullptr, P(v));
  return d;
}

int NotBelow(void *stored, void *data) { return V(data) >= V(stored); }

class Lists : public ::testing::Test {
protected:
  void SetUp() override {
    L_Init();
    arena = HEAP_Create(nullptr, 0, 0);
  }
  void TearDown() override {
    HEAP_Release(arena);
    L_Close();
  }
  mem_desc *arena = nullptr;
};

TEST_F(Lists, InsertModesAndOrder) {
  L_Desc *d = L_Create(arena);
  EXPECT_TRUE(L_Empty(d));
  EXPECT_EQ(L_First(d), nullptr);
  L_InsertData(d, L_END, nullptr, P(2));
  L_InsertData(d, L_FRONT, nullptr, P(1));
  L_InsertData(d, L_END, nullptr, P(4));
  EXPECT_EQ(L_First(d), P(1));
  EXPECT_EQ(L_Next(d), P(2));
  L_InsertData(d, L_AFTER_CURSOR, nullptr, P(3));
  EXPECT_EQ(Items(d), (std::vector<intptr_t>{1, 2, 3, 4}));
  EXPECT_EQ(L_Last(d), P(4));
  L_FreeList(&d, L_Nop);
  EXPECT_EQ(d, nullptr);

  // Ordered insertion keeps ascending order and puts a new element after all equal ones, wherever the
  // cursor stands.
  L_Desc *o = L_Create(nullptr);
  std::vector<intptr_t> input = {5, 2, 9, 5, 3, 7, 2, 9, 1};
  bool first = true;
  for (intptr_t v : input) {
    L_Element *e = L_InsertData(o, L_ORDERED, NotBelow, P(v));
    void *at;
    if (std::exchange(first, false)) { // the first insert leaves the cursor at the start
      EXPECT_EQ(L_Current(o, &at), &o->head);
      continue;
    }
    EXPECT_EQ(L_Current(o, &at), e);
    EXPECT_EQ(at, P(v));
  }
  EXPECT_EQ(Items(o), (std::vector<intptr_t>{1, 2, 2, 3, 5, 5, 7, 9, 9}));
  L_InsertData(o, L_END, nullptr, P(10)); // the last element follows an ordered insert at the end
  EXPECT_EQ(L_Last(o), P(10));
  L_Reverse(o);
  EXPECT_EQ(Items(o), (std::vector<intptr_t>{10, 9, 9, 7, 5, 5, 3, 2, 2, 1}));
  EXPECT_EQ(L_Last(o), P(1));
  L_FreeList(&o, nullptr);
}

TEST_F(Lists, RemovingDuringAWalkVisitsEveryOtherOnce) {
  L_Desc *d = Counting(arena, 6);
  std::vector<intptr_t> seen;
  for (void *p = L_First(d); p; p = L_Next(d)) {
    seen.push_back(V(p));
    if (V(p) % 2 == 0)
      L_RemoveCurrent(d);
  }
  EXPECT_EQ(seen, (std::vector<intptr_t>{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(Items(d), (std::vector<intptr_t>{1, 3, 5}));
  EXPECT_EQ(L_Last(d), P(5));
  // Removing the cursor's element by its data moves the cursor on.
  L_First(d);
  L_Next(d);
  L_Remove(d, P(3));
  void *at;
  L_Current(d, &at);
  EXPECT_EQ(at, P(5));
  L_Remove(d, P(5));
  EXPECT_EQ(L_Last(d), P(1));
  L_Remove(d, P(42)); // absent: nothing
  EXPECT_EQ(Items(d), (std::vector<intptr_t>{1}));
  // Removed elements are used again.
  L_InsertData(d, L_END, nullptr, P(7));
  L_FreeList(&d, nullptr);
}

TEST_F(Lists, IterationCopyAndAdd) {
  L_Desc *d = Counting(nullptr, 5);
  std::vector<intptr_t> visited;
  auto stopAt4 = [](void *data, void *user) {
    static_cast<std::vector<intptr_t> *>(user)->push_back(V(data));
    return V(data) == 4 ? 0 : 1;
  };
  EXPECT_EQ(L_Iteration(d, stopAt4, nullptr, &visited), P(4));
  EXPECT_EQ(visited, (std::vector<intptr_t>{1, 2, 3, 4}));
  // From an element, around the circle back to it.
  L_First(d);
  L_Element *third = (L_Next(d), L_Next(d), L_Current(d, nullptr));
  visited.clear();
  EXPECT_EQ(L_Iteration(
                d,
                [](void *data, void *user) {
                  static_cast<std::vector<intptr_t> *>(user)->push_back(V(data));
                  return 1;
                },
                third, &visited),
            nullptr);
  EXPECT_EQ(visited, (std::vector<intptr_t>{3, 4, 5, 1, 2}));

  L_Desc *copy = L_Copy(d);
  EXPECT_EQ(Items(copy), (std::vector<intptr_t>{1, 2, 3, 4, 5}));
  L_Desc *other = L_Create(arena);
  L_InsertData(other, L_END, nullptr, P(9));
  L_AddList(other, copy);
  EXPECT_EQ(Items(other), (std::vector<intptr_t>{9, 1, 2, 3, 4, 5}));
  L_FreeList(&other, nullptr);
  // Either of a list and its copy may go first.
  L_FreeList(&d, nullptr);
  EXPECT_EQ(Items(copy), (std::vector<intptr_t>{1, 2, 3, 4, 5}));
  static int released;
  released = 0;
  L_FreeList(&copy, [](void *, void *user) { return user ? 0 : ++released; });
  EXPECT_EQ(released, 5);
  EXPECT_TRUE(L_Empty(copy));
  // A pooled descriptor starts afresh.
  L_Desc *again = L_Create(arena);
  EXPECT_TRUE(L_Empty(again));
  L_FreeList(&again, nullptr);
}

class Symbols : public ::testing::Test {
protected:
  void SetUp() override { SLIST_DeleteAll(); }
  void TearDown() override { SLIST_DeleteAll(); }
};

TEST_F(Symbols, SortedInsertFindUpdateDelete) {
  int32_t v = 2;
  EXPECT_EQ(SLIST_EnumAllSymbol(nullptr), 0);
  EXPECT_EQ(SLIST_Insert("B", nullptr, v), 1);
  v = 1;
  EXPECT_EQ(SLIST_Insert("A", nullptr, v), 1);
  v = 3;
  EXPECT_EQ(SLIST_Insert("C", "text of c", v), 1);
  v = 4;
  EXPECT_EQ(SLIST_Insert("a", nullptr, v), 1); // names are case-sensitive, in byte order
  std::vector<std::string> names;
  EXPECT_EQ(SLIST_EnumAllSymbol([](const char *name, const char *text, int32_t &value) {
              static_cast<void>(text);
              static_cast<void>(value);
              return 1;
            }),
            1);
  static std::vector<std::string> *out;
  out = &names;
  SLIST_EnumAllSymbol([](const char *name, const char *text, int32_t &value) {
    out->push_back(std::string(name) + "=" + std::to_string(value) + (text ? std::string(":") + text : ""));
    return 1;
  });
  EXPECT_EQ(names, (std::vector<std::string>{"A=1", "B=2", "C=3:text of c", "a=4"}));

  char text[256] = "";
  int32_t value = 0;
  EXPECT_EQ(SLIST_Find("B", text, value), 1);
  EXPECT_EQ(value, 2);
  EXPECT_EQ(SLIST_Find("C", text, value), 2);
  EXPECT_STREQ(text, "text of c");
  // An update without a text keeps the text.
  v = 30;
  SLIST_Insert("C", nullptr, v);
  EXPECT_EQ(SLIST_Find("C", text, value), 2);
  EXPECT_EQ(value, 30);
  EXPECT_EQ(SLIST_Find("D", text, value), 0);
  EXPECT_EQ(SLIST_Delete("B"), 1);
  EXPECT_EQ(SLIST_Delete("B"), 0);
  EXPECT_EQ(SLIST_Find("B", text, value), 0);
  v = 5;
  EXPECT_EQ(SLIST_Insert("AB", nullptr, v), 1); // takes the removed node
  EXPECT_EQ(SLIST_Find("AB", text, value), 1);  // without the old node's text
}

TEST_F(Symbols, LimitsOfNamesAndTexts) {
  int32_t v = 1;
  std::string name31(31, 'n'), name32(32, 'n');
  EXPECT_EQ(SLIST_Insert(name31.c_str(), nullptr, v), 1);
  EXPECT_EQ(SLIST_Insert(name32.c_str(), nullptr, v), 0);
  EXPECT_EQ(SLIST_Insert("", nullptr, v), 0);
  EXPECT_EQ(SLIST_Insert(nullptr, nullptr, v), 0);
  std::string longText(1000, 't');
  EXPECT_EQ(SLIST_Insert("T", longText.c_str(), v), 1);
  char text[256];
  int32_t value;
  EXPECT_EQ(SLIST_Find("T", text, value), 2);
  EXPECT_EQ(std::string(text), std::string(255, 't'));
  EXPECT_EQ(SLIST_Find(name32.c_str(), text, value), 0);
}

// Symbols defined, redefined, marked unsigned, removed and looked up in generated orders answer as a map of
// names in byte order does: every name found with its value, text and sign (a symbol defined again is
// signed), a removed one gone, the walk in name order, also after every symbol was removed once. Fixed seeds;
// TOOLSET_LONG_TESTS=1 runs many more.
TEST_F(Symbols, GeneratedDefinitionsKeepTheNamesInByteOrder) {
  struct Entry {
    int32_t value;
    std::string text; // empty: none
    bool isUnsigned = false;
  };
  static std::vector<std::string> walked;
  int seeds = std::getenv("TOOLSET_LONG_TESTS") ? 200 : 4;
  for (int seed = 1; seed <= seeds; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    SLIST_DeleteAll();
    std::mt19937 random(static_cast<unsigned>(seed));
    std::map<std::string, Entry> model;
    // Names of up to four characters from a few letters, the case apart, and a byte above 127.
    auto name = [&] {
      static const char kLetters[] = {'a', 'b', 'B', '_', '\xE9'};
      std::string n(1 + random() % 4, ' ');
      for (char &c : n)
        c = kLetters[random() % sizeof kLetters];
      return n;
    };
    for (int step = 0; step < 3000; ++step) {
      if (step == 1500) {
        SLIST_DeleteAll();
        model.clear();
      }
      std::string n = name();
      int32_t value = static_cast<int32_t>(random());
      switch (random() % 8) {
      case 0: {
        std::string text = "t" + std::to_string(step);
        ASSERT_EQ(SLIST_Insert(n.c_str(), text.c_str(), value), 1);
        model[n] = Entry{value, text};
        break;
      }
      case 1:
      case 2:
        EXPECT_EQ(SLIST_Delete(n.c_str()), model.erase(n) ? 1 : 0) << n;
        break;
      case 3:
        EXPECT_EQ(SLIST_MarkUnsigned(n.c_str(), 1), model.count(n) ? 1 : 0) << n;
        if (model.count(n))
          model[n].isUnsigned = true;
        break;
      default:
        ASSERT_EQ(SLIST_Insert(n.c_str(), nullptr, value), 1);
        model[n].value = value;
        model[n].isUnsigned = false;
        break;
      }
      n = name();
      char text[256] = "";
      int32_t found = 0;
      auto it = model.find(n);
      int answer = SLIST_Find(n.c_str(), text, found);
      EXPECT_EQ(SLIST_IsUnsigned(n.c_str()), it != model.end() && it->second.isUnsigned ? 1 : 0) << n;
      if (it == model.end()) {
        ASSERT_EQ(answer, 0) << n << " at step " << step;
        continue;
      }
      ASSERT_EQ(answer, it->second.text.empty() ? 1 : 2) << n << " at step " << step;
      EXPECT_EQ(found, it->second.value);
      if (answer == 2) {
        EXPECT_EQ(text, it->second.text);
      }
    }
    walked.clear();
    SLIST_EnumAllSymbol([](const char *n, const char *, int32_t &) {
      walked.push_back(n);
      return 1;
    });
    std::vector<std::string> names;
    for (const auto &[n, entry] : model)
      names.push_back(n);
    EXPECT_EQ(walked, names);
  }
}

} // namespace
