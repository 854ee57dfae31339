// The memory map model: the overlap check, personality files, the ".mem" file format and its damaged forms,
// the personality file versions and the EEPROM block.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "debugger/base/context.h"
#include "debugger/targets/common/memmap.h"
#include "platform/testsupport/testsupport.h"

using namespace std::string_literals;

namespace {

class TestPolicy : public MemMapPolicy {
public:
  std::vector<std::string> messages;
  int sent = 0;
  bool check = true;
  int SetMemoryMap(const MemoryBlockList &) override { return ++sent; }
  bool CheckMemFile() const override { return check; }
  void FindPersonalityFile(std::string &path, uint16_t id) override {
    std::string found = NewestPersonalityFile(PersonalityFolder(), id);
    path = found.empty() ? PersonalityPath(PersonalityFolder(), id, 0) : found;
  }
  void Message(const std::string &text, const char *) override { messages.push_back(text); }
};

MemoryBlockList Blocks(std::initializer_list<std::pair<uint32_t, uint32_t>> ranges,
                       const char *type = "RAM") {
  MemoryBlockList list;
  for (auto [first, last] : ranges)
    list.push_back({"", type, first, last, 1});
  return list;
}

TEST(MemMap, CheckBlocksSortsAndRefusesOverlaps) {
  TestPolicy policy;
  MemMapManager manager(&policy);
  MemoryBlockList list = Blocks({{0x100, 0x1FF}, {0x0000, 0x00FF}});
  EXPECT_EQ(manager.CheckBlocks(list), 1);
  EXPECT_EQ(list[0].first, 0u);
  EXPECT_EQ(manager.top, 0x1FFu);
  list = Blocks({{0x100, 0x1FF}, {0x0000, 0x0100}});
  EXPECT_EQ(manager.CheckBlocks(list), 0);
  ASSERT_EQ(policy.messages.size(), 1u);
  EXPECT_EQ(policy.messages[0], "Overlapping memory blocks:\n <0-100> with <100-1FF>");
  EXPECT_EQ(list[0].first, 0x100u); // the caller's list as it was

  // A target that keeps its list in address order gets it sorted also when the check refuses it.
  class Sorting : public TestPolicy {
    bool KeepSortedOnOverlap() const override { return true; }
  } sorting;
  MemMapManager kept(&sorting);
  list = Blocks({{0x300, 0x3FF}, {0x100, 0x1FF}, {0x0000, 0x0100}});
  EXPECT_EQ(kept.CheckBlocks(list), 0);
  ASSERT_EQ(sorting.messages.size(), 1u);
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].first, 0u);
  EXPECT_EQ(list[1].first, 0x100u);
  EXPECT_EQ(list[2].first, 0x300u);
  EXPECT_EQ(kept.top, 0u); // only a passed check sets the top address
}

TEST(MemMap, PersonalityRangesClipAndFillGaps) {
  PersonalityRecord r = ReadPersonalityText("C 0000 FFFF Nothing\n"
                                            "A 0100 01FF Internal RAM\n"
                                            "N 0D00 0FFF EEPROM\n"
                                            "I 3C4\n"
                                            "S ignored line\n"
                                            "V CL912B32 77KX912B\n");
  EXPECT_EQ(r.partName, "77KX912B");
  ASSERT_TRUE(r.haveEeprom);
  EXPECT_EQ(r.eepromFirst, 0x0D00u);
  struct Expect {
    uint32_t first, last;
    uint16_t type;
  };
  const Expect expected[] = {{0x0000, 0x00FF, 5},
                             {0x0100, 0x01FF, 1},
                             {0x0200, 0x0CFF, 5},
                             {0x0D00, 0x0FFF, 17},
                             {0x1000, 0xFFFF, 5}};
  ASSERT_EQ(r.ranges.size(), std::size(expected));
  for (size_t i = 0; i < r.ranges.size(); ++i) {
    EXPECT_EQ(r.ranges[i].first, expected[i].first) << i;
    EXPECT_EQ(r.ranges[i].last, expected[i].last) << i;
    EXPECT_EQ(r.ranges[i].type, expected[i].type) << i;
  }
  // An unrelated text gives one NONE range over everything and no part name.
  PersonalityRecord empty = ReadPersonalityText("hello\nworld\n");
  ASSERT_EQ(empty.ranges.size(), 1u);
  EXPECT_EQ(empty.ranges[0].name, "<NONE>");
  EXPECT_EQ(empty.ranges[0].last, 0xFFFFu);
  TestPolicy policy;
  MemMapManager manager(&policy);
  EXPECT_EQ(manager.PartName(0x3C4), "Id: 3C4");
}

TEST(MemMap, MemFilesRoundTripAndDamagedFilesAreRefused) {
  MemoryBlockList blocks = {{"line\nfeed", "RAM", 0x0A0A, 0x0AFF, 1}, {"", "EEPROM", 0x0D00, 0x0FFF, 11}};
  std::string stored = EncodeMemFile(blocks);
  EXPECT_EQ(static_cast<unsigned char>(stored[0]), 0xC3);
  EXPECT_EQ(static_cast<unsigned char>(stored[1]), 0x50);
  MemoryBlockList back;
  ASSERT_EQ(DecodeMemFile(stored, back), 1);
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[0].comment, "line\nfeed");
  EXPECT_EQ(back[0].first, 0x0A0Au);
  EXPECT_EQ(back[1].type, "EEPROM");
  EXPECT_EQ(back[1].attribute, 11);
  // A block count of 1024 is no memory map file; a cut file keeps the whole blocks only.
  MemoryBlockList none;
  // 1024 in the number encoding: 0x00, then 0x80 | 8 (8 << 7).
  EXPECT_EQ(DecodeMemFile(std::string("\xC3\x50\x82\x00\x88", 5), none), 0);
  EXPECT_EQ(DecodeMemFile("", none), 0);
  MemoryBlockList cut;
  EXPECT_EQ(DecodeMemFile(stored.substr(0, stored.size() - 5), cut), -1);
  EXPECT_TRUE(cut.empty());
}

// A block whose first address is the number given as its bytes: the largest and smallest 32-bit values are
// read; a number that does not fit 32 bits is a damaged file, whatever its length.
TEST(MemMap, MemFileNumbersThatDoNotFitAreDamage) {
  auto file = [](const std::string &first) {
    return std::string("\xC3\x50\x82\x81\0RAM\0", 9) + first + "\x81" + std::string(36, '\x80') + "\x81";
  };
  struct Case {
    std::string bytes;
    int answer;
    uint32_t first;
  } cases[] = {
      {"\x7F\x7F\x7F\x7F\x87", 1, 0x7FFFFFFF},         // 0x7FFFFFFF: four groups of 7 ones and 7
      {std::string("\0\0\0\0\xC8", 5), 1, 0x80000000}, // -0x80000000: the sign and 8 << 28
      {std::string("\0\0\0\0\x88", 5), -1, 0},         // +0x80000000
      {std::string("\x01\0\0\0\xC8", 5), -1, 0},       // -0x80000001
      {std::string("\0\0\0\0\xBF", 5), -1, 0},         // 0x3F << 28
      {std::string("\0\0\0\0\0\x80", 6), -1, 0},       // six bytes: a last group at bit 35
      {std::string("\0\0\0\0\0\0\0\x81", 8), -1, 0},
  };
  for (const Case &c : cases) {
    MemoryBlockList blocks;
    EXPECT_EQ(DecodeMemFile(file(c.bytes), blocks), c.answer) << testing::PrintToString(c.bytes);
    if (c.answer == 1 && blocks.size() == 1)
      EXPECT_EQ(blocks[0].first, c.first);
    else
      EXPECT_TRUE(blocks.empty());
  }
  // The encoder writes both limits as read above.
  MemoryBlockList back;
  ASSERT_EQ(DecodeMemFile(EncodeMemFile({{"", "RAM", 0x80000000, 0x7FFFFFFF, 1}}), back), 1);
  EXPECT_EQ(back.at(0).first, 0x80000000u);
  EXPECT_EQ(back.at(0).last, 0x7FFFFFFFu);
}

TEST(MemMap, MemFileBytes) {
  testsupport::TempDir dir("memfile");
  class Silent : public MemMapPolicy {
    int SetMemoryMap(const MemoryBlockList &) override { return 1; }
    bool CheckMemFile() const override { return false; }
    void FindPersonalityFile(std::string &, uint16_t) override {}
    void Message(const std::string &, const char *) override {}
  } policy;
  MemMapManager(&policy).SaveInFile(dir / "one.mem", {{"Internal RAM", "RAM", 0x100, 0x1FF, 1}});
  std::string stored = testsupport::ReadFile(dir / "one.mem");
  ASSERT_EQ(stored.size(), 62u);
  EXPECT_EQ(stored.substr(0, 4), "\xC3\x50\x82\x81");
  EXPECT_EQ(stored.substr(4, 17), std::string("Internal RAM\0RAM\0", 17));
  EXPECT_EQ(stored.substr(21, 4), "\x00\x82\x7F\x83"s);
  EXPECT_EQ(stored.substr(59), "\x80\x80\x81");
  // 0x50A is stored as 0A 8A, and the 0A in text mode as 0D 0A.
  std::string lf = EncodeMemFile({{"", "RAM", 0x50A, 0x50A, 1}});
  EXPECT_NE(lf.find("\x0D\x0A\x8A"), std::string::npos);
  MemoryBlockList back;
  ASSERT_EQ(DecodeMemFile(lf, back), 1);
  EXPECT_EQ(back.at(0).first, 0x50Au);
}

TEST(MemMap, InitFromFileChoosesTheNewestPersonalityVersion) {
  testsupport::TempDir app("memmap");
  SetApplicationDir(app.path().c_str());
  testsupport::WriteFile(app / "MEM/003C4V01.MEM", "V old 77KXOLD\nA 0000 00FF RAM\n");
  testsupport::WriteFile(app / "MEM/003C4V03.MEM",
                         "V new 77KXNEW\nA 0000 01FF RAM\nN 0D00 0FFF EE\nN 1000 10FF EE2\n");
  TestPolicy policy;
  MemMapManager manager(&policy);
  std::string path = "Undefined!!";
  ASSERT_EQ(manager.InitFromFile(path, 1, 0x3C4, 0), 1);
  EXPECT_EQ(path, app / "MEM/003C4V03.MEM");
  EXPECT_EQ(manager.fileName, path);
  EXPECT_EQ(manager.PartName(0x3C4), "77KXNEW");
  uint32_t start = 0, end = 0;
  ASSERT_EQ(manager.GetEEPROMRange(&start, &end), 1);
  EXPECT_EQ(start, 0x0D00u);
  EXPECT_EQ(end, 0x0FFFu);
  // Names of other letter case are found as well.
  testsupport::WriteFile(app / "MEM/003c5v02.mem", "A 0000 00FF RAM\n");
  EXPECT_EQ(NewestPersonalityFile(PersonalityFolder(), 0x3C5), app / "MEM/003c5v02.mem");
  // No file for the id: nothing changes.
  std::string other = "Undefined!!";
  EXPECT_EQ(manager.InitFromFile(other, 1, 0x7FF, 0), 0);
  EXPECT_EQ(manager.fileName, path);
  // A saved map reads back; with the check, overlapping blocks are refused and not sent.
  std::string saved = app / "map.mem";
  manager.SaveInFile(saved, Blocks({{0, 0x100}, {0x100, 0x1FF}}));
  MemoryBlockList loaded;
  manager.LoadFromFile(saved, loaded, 0);
  EXPECT_EQ(loaded.size(), 2u);
  EXPECT_EQ(policy.sent, 0);
  ASSERT_EQ(policy.messages.size(), 1u);
  policy.check = false; // a target that takes .mem files unchecked
  policy.messages.clear();
  loaded.clear();
  manager.LoadFromFile(saved, loaded, 0);
  EXPECT_TRUE(policy.messages.empty());
  manager.LoadFromFile(app / "missing.mem", loaded, 0);
  EXPECT_EQ(policy.messages,
            std::vector<std::string>{app / "missing.mem" + " not found: No such file or directory"});
  // A cut file is reported and gives nothing.
  std::string cut = app / "cut.mem";
  testsupport::WriteFile(cut, testsupport::ReadFile(saved).substr(0, 30));
  policy.messages.clear();
  loaded.clear();
  manager.LoadFromFile(cut, loaded, 0);
  EXPECT_TRUE(loaded.empty());
  EXPECT_EQ(policy.messages, std::vector<std::string>{"Error while loading " + cut});
  MemMapManager fresh(&policy);
  EXPECT_EQ(fresh.GetEEPROMRange(&start, &end), 0);
  EXPECT_EQ(fresh.GetMemoryBlock(0), nullptr);
  EXPECT_EQ(manager.GetMemoryBlock(-1), nullptr);
  ASSERT_NE(manager.GetMemoryBlock(0), nullptr);
}

} // namespace

namespace {

int gDialogRuns = 0;
int EditingDialog(MemMapManager &, MemMapDialogData &data) {
  ++gDialogRuns;
  EXPECT_EQ(data.mcuIdText, "0x3C4");
  data.blocks.push_back({"added", "ROM", 0xE000, 0xFFFF, 1});
  data.fileName = "new.mem";
  data.autoSelect = 0;
  return 1;
}

TEST(MemMap, OpenDialogTakesOverWhatTheDialogEndedWithOnOk) {
  TestPolicy policy;
  MemMapManager manager(&policy);
  manager.mcuId = 0x3C4;
  manager.blocks = {{"ram", "RAM", 0, 0xFF, 1}};
  MEM_InstallDialog(nullptr);
  EXPECT_EQ(manager.OpenDialog(0, 0, 0), 0);
  MEM_InstallDialog(EditingDialog);
  EXPECT_EQ(manager.OpenDialog(0, 0, 0), 1);
  MEM_InstallDialog(nullptr);
  EXPECT_EQ(gDialogRuns, 1);
  ASSERT_EQ(manager.blocks.size(), 2u);
  EXPECT_EQ(manager.blocks[1].comment, "added");
  EXPECT_EQ(manager.fileName, "new.mem");
  EXPECT_EQ(manager.autoSelect, 0);
}

} // namespace
