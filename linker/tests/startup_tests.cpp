// The startup data's writers in the process: the structure and its tables laid out by the layout the back
// end learnt (in its order, whatever the offsets), the chunks of the output, and the copy-down blocks.
#include "link_fixture.h"
#include "linker/linkdb.h"
#include "linker/outlist.h"
#include "linker/processor.h"
#include "linker/startup.h"

namespace {

using Bytes = std::vector<uint8_t>;

class StartupTest : public LinkTest {
protected:
  void SetUp() override {
    LinkTest::SetUp();
    ASSERT_EQ(SelectProcessor(53), 0);
  }
  // Members {code, name, offset, size}, added as the back end learns them.
  void Layout(const std::vector<std::tuple<int32_t, const char *, uint32_t, uint32_t>> &members) {
    for (const auto &[code, name, offset, size] : members)
      ASSERT_EQ(AddStartupMember(code, name, offset, size), 0);
    STARTUP_SetNames(false, "main", "_Startup", "_startupData");
  }
  // The output list's objects as {address, size, bytes}.
  struct Entry {
    uint32_t address;
    uint32_t size;
    Bytes bytes;
    bool operator==(const Entry &) const = default;
  };
  static std::vector<Entry> Output() {
    std::vector<Entry> entries;
    for (const LinkObject *o : LINK_OutputObjects())
      entries.push_back({LINK_EffectiveAddress(*o), o->size, o->Content()});
    return entries;
  }
};

TEST_F(StartupTest, TablesFollowTheLayoutOrder) {
  // _Range declares size before beg: every range is written size first.
  Layout({{STARTUP_NOF_ZERO_OUTS, "nofZeroOuts", 0, 1},
          {STARTUP_P_ZERO_OUT, "pZeroOut", 1, 2},
          {STARTUP_RANGE_SIZE, "_Range.size", 0, 2},
          {STARTUP_RANGE_BEG, "_Range.beg", 2, 2},
          {STARTUP_LIBINIT_STARTUP, "_LibInit.startup", 0, 2}});
  STARTUP_AddZeroOut(0x1000, 0x20);
  STARTUP_AddZeroOut(0x2000, 0x30);
  // 3 bytes of structure, 2 ranges of 4, the end of the library table, 3 bytes of room.
  ASSERT_EQ(STARTUP_Write(16, 0x8000), 0);
  EXPECT_EQ(Output(), (std::vector<Entry>{{0x8000, 16,
                                           Bytes{0x02, 0x80, 0x03, 0x00, 0x20, 0x10, 0x00, 0x00, 0x30, 0x20,
                                                 0x00, 0xFF, 0xFF, 0x00, 0x00, 0x00}}}));
}

TEST_F(StartupTest, TheStructureGoesOutInChunks) {
  Layout({{STARTUP_FLAGS, "flags", 0, 1}, {STARTUP_LIBINIT_STARTUP, "_LibInit.startup", 0, 2}});
  // Nothing of the tables but the end entry: the rest of the 9000 bytes is zero, in chunks of 8192.
  ASSERT_EQ(STARTUP_Write(9000, 0x4000), 0);
  std::vector<Entry> out = Output();
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].address, 0x4000u);
  EXPECT_EQ(out[0].size, 8192u);
  EXPECT_EQ(Bytes(out[0].bytes.begin(), out[0].bytes.begin() + 4), (Bytes{0x02, 0xFF, 0xFF, 0x00}));
  EXPECT_EQ(out[1].address, 0x4000u + 8192);
  EXPECT_EQ(out[1].size, 9000u - 8192);
}

TEST_F(StartupTest, CopyDownBlocks) {
  Layout({{STARTUP_COPY_SIZE, "_Copy.size", 0, 1}, {STARTUP_COPY_DEST, "_Copy.dest", 1, 2}});
  // Two fills that follow each other share a block; a gap starts the next one.
  STARTUP_AddCopyDown({COPY_PATTERN, 0x1003, 2, {0x22}, nullptr});
  STARTUP_AddCopyDown({COPY_PATTERN, 0x1000, 3, {0x11}, nullptr});
  STARTUP_AddCopyDown({COPY_PATTERN, 0x1010, 1, {0x33}, nullptr});
  bool failed = true;
  int32_t answers = 0;
  EXPECT_EQ(STARTUP_WriteCopyDown(0x8100, 0x81FF, failed, answers), 0x810Du);
  EXPECT_FALSE(failed);
  EXPECT_EQ(Output(), (std::vector<Entry>{{0x8100, 3, {0x05, 0x10, 0x00}},
                                          {0x8103, 3, {0x11}},
                                          {0x8106, 2, {0x22}},
                                          {0x8108, 3, {0x01, 0x10, 0x10}},
                                          {0x810B, 1, {0x33}},
                                          {0x810C, 1, {0x00}}}));

  // The blocks must end within the limit.
  LINK_OutputListInit();
  EXPECT_EQ(STARTUP_WriteCopyDown(0x8100, 0x810A, failed, answers), 0u);
  EXPECT_TRUE(failed);
  EXPECT_EQ(Messages(),
            (std::vector<std::string>{"ERROR L1121: Out of allocation space at address 0X8108 for "
                                      ".copy section"}));
}

} // namespace
